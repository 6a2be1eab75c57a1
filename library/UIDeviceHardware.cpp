/*
 * Reads the hardware model from the kernel and answers it under two selectors, each bound in
 * setUpClass to a static function that casts the receiver and calls the matching member.
 */
#include "UIDeviceHardware.h"

#include "platform/device/Device.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

void UIDeviceHardware::setUpClass(Class* c) {
    c->addMethod("platform", &UIDeviceHardware::platformImp);
    c->addMethod("platformString", &UIDeviceHardware::platformStringImp);
}

Text UIDeviceHardware::platform() const {
    std::size_t size = 0;
    // With a null buffer, sysctlbyname only reports the size needed, which sizes the vector for
    // the second call.
    if (sysctlbyname("hw.machine", nullptr, &size, nullptr, 0) != 0 || size == 0) return Text();
    std::vector<char> machine(size);
    // This call sets size to the bytes really copied: "iPhone6,1" takes 10 with its NUL, so len
    // below becomes 9.
    if (sysctlbyname("hw.machine", machine.data(), &size, nullptr, 0) != 0) return Text();
    // The kernel's string ends at its NUL, or at the bytes it copied.
    const std::size_t len = strnlen(machine.data(), std::min(size, machine.size()));
    return Text::fromUTF8(std::string_view(machine.data(), len));
}

Text UIDeviceHardware::platformString() const { return platform(); }

Text UIDeviceHardware::platformImp(id self, SEL) { return static_cast<UIDeviceHardware*>(self)->platform(); }

Text UIDeviceHardware::platformStringImp(id self, SEL) {
    return static_cast<UIDeviceHardware*>(self)->platformString();
}
