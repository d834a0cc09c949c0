// The turns that carry a die onto itself, as renumberings of its corners and faces.
#pragma once

#include <vector>

struct DieSolid;

// One rotation of a solid onto itself. Corner i of the turned solid lies where corner corners[i]
// lay, and face f of the turned solid is face faces[f].
struct DieRenumbering
{
    std::vector<int> corners;
    std::vector<int> faces;
};

// Every rotation about the mean of the corners that maps the corner set onto itself and every face
// onto a face, found from the corner table; the identity comes first.
std::vector<DieRenumbering> FindDieSymmetries(const DieSolid& solid);

// The symmetries of a die type, found once; empty for a value that is no DieType.
const std::vector<DieRenumbering>& GetDieSymmetries(int type);
