#include "platform/kernels.h"
#include "platform/session.h"
#include "torvane/frame.h"

int main() {
    platform::chooseKernels("torvane");
    if (!platform::openWindow("torvane")) return 1;
    int code = torvane::programMain();
    platform::closeWindow();
    return code;
}
