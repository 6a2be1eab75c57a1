// The lookup engine of iOS 5 to 7.
#pragma once

#include "Engine.h"

class data : public LookupEngine {
public:
    OBJC_CLASS(data, LookupEngine)
    data() : LookupEngine(EngineKind::Data) {}
    void GetContact(const Text& callerText) override;
};
