-- Starter's rules: a pool of d6 equal to attribute plus skill; every 5 or 6 is a success.
-- One success passes an easy task, two a hard one, three a heroic one.

SUCCESS_FACE = 5;
DIFFICULTY = { easy = 1, hard = 2, heroic = 3 };

function poolSize(attribute, skill)
	local size = (tonumber(attribute) or 0) + (tonumber(skill) or 0);
	if size < 1 then
		return 1;
	end
	return size;
end

function countSuccesses(faces)
	local successes = 0;
	for _, face in ipairs(faces) do
		if face >= SUCCESS_FACE then
			successes = successes + 1;
		end
	end
	return successes;
end

function describe(successes)
	if successes >= DIFFICULTY.heroic then
		return "heroic success";
	elseif successes >= DIFFICULTY.hard then
		return "hard success";
	elseif successes >= DIFFICULTY.easy then
		return "success";
	end
	return "failure";
end

-- Health is five plus Might.
function maximumHealth(might)
	return 5 + (tonumber(might) or 0);
end

-- Only where the change is this user's to make (the game master's, or a player's own
-- character), and only when the number is not right already: the host refuses the rest.
function updateHealth(node)
	if not node or not node.isOwner() then
		return;
	end
	local might = node.getChild("might");
	local maximum = node.createChild("healthmax", "number");
	if might and maximum then
		local health = maximumHealth(might.getValue());
		if maximum.getValue() ~= health then
			maximum.setValue(health);
		end
	end
end

-- The desktop's chat window registers itself here when it is built.
local chatwindow = nil;

function setChatWindow(control)
	chatwindow = control;
end

-- Throws the pool from the chat window as if the user had thrown it; its landed faces come
-- back through the chat window's onDiceLanded, which reports them with describeRoll.
function rollPool(attribute, skill, label)
	if not chatwindow then
		return false;
	end
	local dice = {};
	for i = 1, poolSize(attribute, skill) do
		dice[i] = "d6";
	end
	chatwindow.throwDice("pool", dice, 0, label);
	return true;
end

function describeRoll(label, faces)
	local successes = countSuccesses(faces);
	return label .. ": " .. successes .. " (" .. describe(successes) .. ")";
end
