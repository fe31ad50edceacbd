#pragma once

// Private to the store: who runs a harvest, written beside a run while it runs, so that a run
// whose program died (killed, or the machine lost power) is told apart from one still running
// in another program on the same file.
//
// The owner is the machine's boot id, the process id and the process's start time. Two
// programs that share a catalogue in WAL mode run on one machine (WAL needs shared memory), so
// a run is alive exactly when its boot id is this boot's and a process with that id and that
// start time exists; the start time keeps a process id used again from passing for the owner.
// Where the system tells none of this, there is no owner and no run is ever taken for dead.
// What each system tells is in platform.h.

#include <QString>

namespace store::detail {

// This process's owner text, "BOOT PID START"; empty where the system does not tell.
QString ThisRunOwner();

enum class OwnerState { Alive, Dead, Unknown };

// Unknown for an empty or unreadable owner.
OwnerState StateOfRunOwner(const QString& owner);

} // namespace store::detail
