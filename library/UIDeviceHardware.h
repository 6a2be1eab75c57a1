// The phone's hardware model ("iPhone6,1"), as the parser request sends it.
#pragma once

#include "platform/foundation/Text.h"
#include "platform/objc/Runtime.h"

class UIDeviceHardware : public Object {
public:
    OBJC_CLASS(UIDeviceHardware, Object)

    // The kernel's "hw.machine"; absent when the kernel gives none.
    Text platform() const;
    // The model identifier the service expects: platform unchanged.
    Text platformString() const;

private:
    static Text platformImp(id self, SEL);
    static Text platformStringImp(id self, SEL);
};
