// The phone's telephony manager as the presenters see it in tests.
#pragma once

#include "platform/phone/PhoneClasses.h"

// The phone application and the in-call service have no telephony manager;
// to the presenters that is the same as the home screen's manager reporting
// no incoming call (a question to nothing answers NO), so the tests script
// the one manager.
inline void ringing(bool incomingCall) { SBTelephonyManager::shared()->setCallState(incomingCall, false); }
