#include "platform/kernels.h"
#include "platform/session.h"
#include "vesk/frame.h"

int main() {
    platform::chooseKernels("vesk");
    if (!platform::openWindow("vesk")) {
        return 1;
    }
    int code = vesk::programMain();
    platform::closeWindow();
    return code;
}
