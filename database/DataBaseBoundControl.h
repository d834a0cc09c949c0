// The side of a window control that shows the value of a database node: the node calls it
// after every change of its value. Controls register and unregister themselves with
// CDataBaseNode::AddBoundControl / RemoveBoundControl; the node never deletes them and
// forgets them when it is deleted.
#pragma once

class IDataBaseBoundControl
{
public:
    virtual ~IDataBaseBoundControl() = default;
    virtual void OnValueChanged() = 0;
};
