// A dice set stand-in for die body tests: fixed areas and a record of every settle report.
#pragma once

#include "chat/DieBody.h"
#include "chat/DieOwner.h"

#include <vector>

class CFakeDieOwner : public IDieOwner
{
public:
    DieArea throwArea{-8.0f, 8.0f, -6.0f, 6.0f};
    DieArea viewArea{-19.5f, 19.5f, -14.6f, 14.6f};
    struct Report
    {
        const CDieBody* die;
        int value;
    };
    std::vector<Report> reports;

    DieArea GetThrowArea() const override { return throwArea; }
    DieArea GetViewArea() const override { return viewArea; }
    void DieSettled(CDieBody& die, int value) override { reports.push_back({&die, value}); }
};

// Steps a die until it reports (or the step limit); returns the number of steps taken.
inline int StepUntilReported(CDieBody& die, CFakeDieOwner& owner, int maxSteps)
{
    const size_t before = owner.reports.size();
    int steps = 0;
    while (owner.reports.size() == before && steps < maxSteps)
    {
        die.Step(CDieBody::kStepTime);
        ++steps;
    }
    return steps;
}
