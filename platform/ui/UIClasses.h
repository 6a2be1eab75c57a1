// Class registration: makes every UI class known by name (objc_getClass).
// Each class family has its own registration function; registerUIClasses()
// calls them all, so a new family adds one line to its list.
#pragma once

void registerUIClasses();
