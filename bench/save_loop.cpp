// Saves a configuration file over and over, as Save Configuration does, for the killed-save fault test.
//
//   save_loop CONFIG [TIMES]     default: until killed
//
// Loads CONFIG once, then saves it TIMES times.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/frm1.h"
#include "model/quiet_host.h"

namespace {
class EndingHost final : public vigilog::QuietHost {
public:
    using QuietHost::QuietHost;
};
}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: save_loop CONFIG [TIMES]\n");
        return 2;
    }
    const long times = argc > 2 ? std::atol(argv[2]) : -1;
    vigilog::SystemClock clock;
    EndingHost host(clock);
    vigilog::Frm1 frm(host, argv[1]);
    try {
        frm.Load_CFG();
        for (long i = 0; times < 0 || i < times; ++i) frm.mnuSaveCFG_Click();
    } catch (const vigilog::Failure& f) {
        std::fprintf(stderr, "save_loop: %s\n", f.description().c_str());
        return 1;
    }
    return 0;
}
