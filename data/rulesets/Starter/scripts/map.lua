-- The map window's image control: tokens stand in the middle of a grid cell, and paths and
-- pointers are measured in cells. Without a grid nothing snaps and nothing is measured.

-- The middle of the cell that holds the coordinate.
local function cellCentre(value, size, offset)
	return math.floor((value - offset) / size) * size + offset + math.floor(size / 2);
end

-- A length in picture pixels as a label of whole cells, rounded to the nearest.
local function squares(length)
	local count = math.floor(length / getGridSize() + 0.5);
	if count == 1 then
		return "1 square";
	end
	return count .. " squares";
end

-- A whole number of picture pixels, as the program takes a point (towards zero).
local function truncate(value)
	if value < 0 then
		return math.ceil(value);
	end
	return math.floor(value);
end

-- The character a token dragged from a character sheet's token field stands for: the sheet's
-- character, when its field holds the dragged picture. Nothing else carries a character, and
-- no picture's name alone makes a token anybody's.
local function characterOfDrag(draginfo)
	local character = draginfo.getDatabaseNode();
	local picture = draginfo.getTokenData();
	if not character or not picture then
		return nil;
	end
	local parent = character.getParent();
	local field = character.getChild("token");
	if not parent or parent.getNodeName() ~= "charsheet" or not field or field.getValue() ~= picture then
		return nil;
	end
	return character.getName();
end

-- Every token the game master puts on a map can be targeted: a player's click marks it.
function onTokenAdded(token)
	if User.isHost() or User.isLocal() then
		token.setTargetable(true);
	end
end

-- The game master drags a character's token from the character's sheet onto the map: the
-- token is that character's, and only its player (proposing the move while the tokens are
-- locked) and the game master move it. A player's own drop makes its token its own.
function onDrop(x, y, draginfo)
	if not (User.isHost() or User.isLocal()) or draginfo.getType() ~= "token" then
		return nil;
	end
	local character = characterOfDrag(draginfo);
	local vx, vy, zoom = getViewpoint();
	if not character or not zoom or zoom <= 0 then
		return nil;
	end
	local px, py = onTokenSnap(nil, truncate((x - vx) / zoom), truncate((y - vy) / zoom));
	local token = addToken(draginfo.getTokenData(), px, py);
	if token then
		token.setOwner(character);
		token.setModifiable(false);
	end
	return true;
end

function onTokenSnap(token, x, y)
	local size = getGridSize();
	if size <= 0 then
		return x, y;
	end
	local ox, oy = getGridOffset();
	return cellCentre(x, size, ox), cellCentre(y, size, oy);
end

-- A proposed path: the steps' lengths add up, a diagonal cell counting as one.
function onMeasureVector(token, steps)
	if getGridSize() <= 0 or type(steps) ~= "table" then
		return nil;
	end
	local length = 0;
	for _, step in ipairs(steps) do
		length = length + math.max(math.abs(tonumber(step.x) or 0), math.abs(tonumber(step.y) or 0));
	end
	return squares(length);
end

-- A pointer's measure: the length of an arrow, cone or curve, the radius of a circle, the side of
-- a square.
function onMeasurePointer(length, kind)
	if getGridSize() <= 0 or type(length) ~= "number" then
		return nil;
	end
	return squares(length);
end

-- The custom pointer "curve": one bend to the left of the way from start to end, a third of its
-- length deep, with an arrow head at the end; its label sits behind the start like an arrow's.
function onBuildCustomPointer(sx, sy, ex, ey, kind)
	if kind ~= "curve" then
		return nil;
	end
	local dx, dy = ex - sx, ey - sy;
	local bx, by = dy / 3, -dx / 3;
	local curve = {
		{ sx, sy },
		{ sx + dx / 3 + bx, sy + dy / 3 + by },
		{ sx + 2 * dx / 3 + bx, sy + 2 * dy / 3 + by },
		{ ex, ey },
	};
	return { curve }, { 30, 30 }, true;
end
