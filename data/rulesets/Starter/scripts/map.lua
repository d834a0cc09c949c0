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

-- Whether a player may use the picture: the game master's own folders ("tokens/host/" and
-- the campaign's "campaign/tokens/") stay the game master's.
local function playersMayUse(picture)
	return not (string.find(picture, "^tokens/host/") or string.find(picture, "^campaign/"));
end

-- The character whose sheet carries the token picture, or nil (also when two carry it: then
-- the token stays the game master's). A player's character gets only a picture its player
-- may use: the game master's own pictures stay the game master's tokens.
local function characterOf(picture)
	local characters = DB.findNode("charsheet");
	if not characters or not picture or picture == "" then
		return nil;
	end
	local found = nil;
	for name, character in pairs(characters.getChildren()) do
		local field = character.getChild("token");
		if field and field.getValue() == picture and (not character.getOwner() or playersMayUse(picture)) then
			if found then
				return nil;
			end
			found = name;
		end
	end
	return found;
end

-- Every token the game master puts on a map can be targeted: a player's click marks it. A
-- character's token is its player's: that player moves it (proposing the move while the
-- tokens are locked), the other players cannot.
function onTokenAdded(token)
	if User.isHost() or User.isLocal() then
		token.setTargetable(true);
		local character = characterOf(token.getPrototype());
		if character then
			token.setOwner(character);
			token.setModifiable(false);
		end
	end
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
