#pragma once

#include <QString>

namespace test_support {

// The harvest's process-wide state (harvest::state) as a fresh process holds it, for one test,
// benchmark or driver: no page, no code, SiteBase where the holder points it (as built when no
// address is given) and a Matcher such as the main window makes. It all goes back when the holder
// goes, so no test sees what another left.
class HarvestState {
public:
    // No: for a window that makes its own, or a test of the rules without one.
    enum class WithMatcher : bool { No, Yes };

    explicit HarvestState(const QString& siteBase = {}, WithMatcher matcher = WithMatcher::Yes);
    ~HarvestState();
    HarvestState(const HarvestState&) = delete;
    HarvestState& operator=(const HarvestState&) = delete;

    // No page, no code, no cell text, no cut, for the next run; the Matcher and SiteBase stay.
    void Reset();

private:
    QString builtSiteBase_;
};

// The site base of a catalogue served on loopback at `port`.
QString LoopbackSiteBase(int port);

} // namespace test_support
