// Binding a field control to its node's value.
#include "windows/ControlValueBinding.h"

#include "database/DataBaseNode.h"
#include "database/DataBaseValue.h"
#include "database/DataNode.h"

CDataBaseValue* BindControlValue(CDataNode* definition, const std::string& name, CDataBaseNode* record,
                                 unsigned type, std::unique_ptr<CDataBaseValue>& owned)
{
    if (!record)
    {
        owned = CreateDataBaseValue(type, nullptr);
        return owned.get();
    }
    const char* source = definition ? definition->GetChildText("source") : nullptr;
    std::string path = source && *source ? source : name;
    CDataBaseNode* child = record->FindOrCreateNode(path, true, type);
    // A node whose deletion is done (its memory kept while a notification runs) can no longer be
    // watched: the control would outlive it.
    if (!child || child->IsDeleting() || child->GetType() != type)
        return nullptr;
    return child->GetValue();
}

CDataBaseNode* WatchValueNode(CDataBaseValue& value, IDataBaseBoundControl& control,
                              IDataBaseNodeObserver& observer)
{
    CDataBaseNode* node = value.GetNode();
    if (node)
    {
        node->AddBoundControl(&control);
        node->AddObserver(&observer);
    }
    return node;
}

void UnwatchValueNode(CDataBaseNode*& node, IDataBaseBoundControl& control, IDataBaseNodeObserver& observer)
{
    if (node)
    {
        node->RemoveBoundControl(&control);
        node->RemoveObserver(&observer);
    }
    node = nullptr;
}
