#pragma once

#include "Os/TaskAbstract.hpp"
#include "RTMotionProcess/MotionTaskIf.hpp"

#include <string>

namespace RTMotionProcess {

// A task that runs the motion cycle and reports its figures.
class MotionTaskAbstract : public Os::TaskAbstract, public MotionTaskIf {
public:
    explicit MotionTaskAbstract(std::string name);
    ~MotionTaskAbstract() override;
};

} // namespace RTMotionProcess
