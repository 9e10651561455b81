#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "core/inline_skips.h"
#include "core/line_skips.h"

namespace vigilog::testing {

// The planner a pass judges ahead with on its own thread, counting the skips it hands the pass: a test
// that its outputs equal the line step's also sees that it went past lines.
class CountedSkips final : public LineSkips {
public:
    CountedSkips(std::unique_ptr<LineSkips> inner, uint64_t& taken) : inner_(std::move(inner)), taken_(taken) {}
    const LineSkip* at(uint64_t offset) override {
        const LineSkip* skip = inner_->at(offset);
        if (skip != nullptr) ++taken_;
        return skip;
    }
    std::string datedLine(const LineSkip& skip) override { return inner_->datedLine(skip); }

    static SkipPlanner inlinePlanner(uint64_t& taken) {
        return [&taken](const SkipRequest& request) -> std::unique_ptr<LineSkips> {
            auto inner = planInlineSkips(request);
            return inner ? std::make_unique<CountedSkips>(std::move(inner), taken) : nullptr;
        };
    }

private:
    std::unique_ptr<LineSkips> inner_;
    uint64_t& taken_;
};

}  // namespace vigilog::testing
