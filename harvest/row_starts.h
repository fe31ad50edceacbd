#pragma once

#include <QStringView>

namespace harvest {

// How many product row start tags (odd and even rows) the text holds: the rows a walk of it can
// meet at most, for a progress bar that knows a page's size before the run walks it.
int CountRowStarts(QStringView text);

} // namespace harvest
