/*
 * Puts the harvest's shared globals into a known state while a holder lives, and puts the site
 * base it found back afterwards.
 */
#include "harvest_state.h"

#include "harvest/listing_state.h"
#include "harvest/matcher.h"
#include "harvest/site_base.h"

namespace test_support {

namespace state = harvest::state;

HarvestState::HarvestState(const QString& siteBase, WithMatcher matcher)
    : builtSiteBase_(state::SiteBase) {
    // The initialiser above has already saved SiteBase, which Reset leaves alone, so the
    // destructor can undo the assignment below.
    Reset();
    if (!siteBase.isEmpty()) {
        state::SiteBase = siteBase;
    }
    if (matcher == WithMatcher::Yes) {
        state::Matcher = std::make_unique<harvest::Matcher>();
    } else {
        state::Matcher.reset();
    }
}

HarvestState::~HarvestState() {
    Reset();
    state::Matcher.reset();
    state::SiteBase = builtSiteBase_;
}

void HarvestState::Reset() {
    state::PageText = QString();
    state::ProductCode.clear();
    state::CellText.clear();
    state::CutPosition = 0;
}

QString LoopbackSiteBase(int port) {
    return QStringLiteral("http://127.0.0.1:%1/cat/").arg(port);
}

} // namespace test_support
