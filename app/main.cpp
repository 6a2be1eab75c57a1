// RingvaneApp: the companion app's entry. The delegate comes from the main
// interface file, so the platform's loop is started without class names.
#include "app/AppClasses.h"
#include "platform/ui/UIApplicationMain.h"

int main(int argc, char** argv) {
    int result;
    {
        [[maybe_unused]] AutoreleasePool pool;
        registerAppClasses();
        result = UIApplicationMain(argc, argv, Text(), Text());
    }
    return result;
}
