#pragma once

#include "store/stop_request.h"

#include <exception>

namespace harvest {

// A request to end a harvest run at its next row boundary: the window's close, a signal to
// katalog-harvest. Request() is async-signal-safe (a lock-free atomic store).
// It is the store's stop request too: given to the catalogue's connection, it interrupts a
// statement that runs when it comes.
class RunStop : public store::StopRequest {};

// Thrown by a client's wait hook once a stop is requested, to cut the wait of a fetch. The
// site client abandons that fetch (closing its connection, so that no answer still owed reaches
// a later fetch) and lets it through; RunHarvest catches it and ends as stopped.
class RunStopped : public std::exception {
public:
    const char* what() const noexcept override { return "harvest run stopped"; }
};

} // namespace harvest
