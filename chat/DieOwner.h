// What a die body needs from the dice set that holds it: the floor area it rolls on and where its
// value goes when it comes to rest.
#pragma once

class CDieBody;

// A rectangle of the floor in world units (y grows up the screen).
struct DieArea
{
    float xmin;
    float xmax;
    float ymin;
    float ymax;
};

class IDieOwner
{
public:
    virtual ~IDieOwner() = default;
    // The area dice thrown for results stay in (where the chat window is).
    virtual DieArea GetThrowArea() const = 0;
    // The area every other die stays in (what the camera sees).
    virtual DieArea GetViewArea() const = 0;
    // Called once when a die comes to rest, with the value it shows.
    virtual void DieSettled(CDieBody& die, int value) = 0;
};
