// The home screen's telephony manager, looked up by name: only the
// home-screen process has the class, every other process gets none (and
// messages to none answer 0/NO).
#pragma once

#include "platform/objc/Runtime.h"

Ref<Object> telephonyManager();
