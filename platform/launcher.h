// Starting an outside program, without a shell: the program runs detached
// from us (its own session, reaped by init), with the default signal set-up,
// so it outlives the caller and leaves no zombie behind.
#pragma once

#include <string>
#include <vector>

namespace ostrel {

// Starts `program` (an absolute path) with the arguments, in `workdir` (empty:
// ours). True once the program has been executed; false, with errno set,
// when it could not be (missing, not executable, out of processes).
bool LaunchDetached(const std::string& program, const std::vector<std::string>& args = {},
                    const std::string& workdir = {});

}  // namespace ostrel
