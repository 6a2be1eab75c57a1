// Where the simulated device keeps its files.
#pragma once

#include <string>

// $RINGVANE_HOME, or "$HOME/.ringvane" when unset; created on first use.
// Read once per process.
const std::string& deviceHomePath();
