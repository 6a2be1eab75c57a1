// The app's classes by name: the interface files name them, so each is
// known before the first file loads. A new class adds one line to the list.
#pragma once

void registerAppClasses();
