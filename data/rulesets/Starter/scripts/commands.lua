-- Starter's chat commands, the ones the program's "/" list names and leaves to the ruleset:
-- /die throws dice, /whisper speaks to one user only, /identity lets the game master speak as
-- a character of the story, /export writes the campaign into a module.

-- The dice a /die may name, and at most how many it throws at once (as the tray's menu).
local DICE = { [4] = true, [6] = true, [8] = true, [10] = true, [12] = true, [20] = true, [100] = true };
local MOST_DICE = 20;

-- The chat window, registered when it is built.
local chat = nil;
-- The character the game master speaks as ("" for itself).
local speakingAs = "";
-- The players logged in at the host.
local players = {};

function setChatWindow(control)
	chat = control;
end

-- A line in this user's chat alone.
function notice(text)
	if chat then
		chat.addMessage({ text = text, font = "systemfont" });
	end
end

local function trim(text)
	return (text or ""):match("^%s*(.-)%s*$");
end

-- "NdS", "dS" and numbers joined by "+" and "-": the dice (names such as "d6") and the sum of
-- the numbers; nil for anything else.
function parseDice(expression)
	expression = (expression or ""):lower();
	if expression == "" or not expression:match("^[%dd%+%-]+$") then
		return nil;
	end
	local dice, modifier = {}, 0;
	local rest = expression;
	if not rest:match("^[%+%-]") then
		rest = "+" .. rest;
	end
	while rest ~= "" do
		local sign, term, after = rest:match("^([%+%-])([^%+%-]+)(.*)$");
		if not sign then
			return nil;
		end
		local count, sides = term:match("^(%d*)d(%d+)$");
		if sides then
			count = tonumber(count ~= "" and count or "1");
			sides = tonumber(sides);
			if sign == "-" or not DICE[sides] or count < 1 or #dice + count > MOST_DICE then
				return nil;
			end
			for _ = 1, count do
				dice[#dice + 1] = "d" .. sides;
			end
		elseif term:match("^%d+$") and #term <= 6 then
			modifier = modifier + (sign == "-" and -1 or 1) * tonumber(term);
		else
			return nil;
		end
		rest = after;
	end
	if #dice == 0 then
		return nil;
	end
	return dice, modifier;
end

local function rollDice(parameters)
	local expression, message = parameters:match("^(%S+)%s*(.-)$");
	local dice, modifier = parseDice(expression);
	if not dice then
		notice("Usage: /die NdN+N [message], such as /die 2d6+1 climb the wall");
		return;
	end
	if chat then
		chat.throwDice("dice", dice, modifier, message ~= "" and message or expression);
	end
end

-- Who a name (a character's, a player's) reaches at the host: the user, and the name as
-- written; nil when nobody here has it.
local function knownNames()
	local names = {};
	for _, id in ipairs(User.getAllActiveIdentities()) do
		local label, owner = User.getIdentityLabel(id), User.getIdentityOwner(id);
		if label and owner then
			names[#names + 1] = { name = label, user = owner };
		end
	end
	local characters = DB.findNode("charsheet");
	if characters then
		for _, character in pairs(characters.getChildren()) do
			local name, owner = character.getChild("name"), character.getOwner();
			if name and owner and name.getValue() ~= "" then
				names[#names + 1] = { name = name.getValue(), user = owner };
			end
		end
	end
	for user in pairs(players) do
		names[#names + 1] = { name = user, user = user };
	end
	return names;
end

-- The longest known name the text starts with (followed by a blank or nothing), its user and
-- the rest of the text.
function findRecipient(text)
	local lower = text:lower();
	local found = nil;
	for _, known in ipairs(knownNames()) do
		local name = known.name:lower();
		local next = lower:sub(#name + 1, #name + 1);
		if name ~= "" and lower:sub(1, #name) == name and (next == "" or next == " ") and
				(not found or #name > #found.name) then
			found = known;
		end
	end
	if not found then
		return nil;
	end
	return found.user, text:sub(#found.name + 1), found.name;
end

local function speakerName()
	if speakingAs ~= "" then
		return speakingAs;
	end
	local id = User.getCurrentIdentity();
	local label = id and User.getIdentityLabel(id);
	if label and label ~= "" then
		return label;
	end
	local user = User.getUsername();
	if user == "" then
		return "The game master";
	end
	return user;
end

-- The whisper goes to its recipient alone; its sender keeps a copy in its own chat.
local function whisper(parameters)
	if not chat then
		return;
	end
	if not User.isHost() then
		-- A player whispers to the game master (the host passes a player's whisper on to no one).
		local message = trim(parameters);
		if message == "" then
			notice("Usage: /whisper [message] speaks to the game master alone");
			return;
		end
		chat.deliverMessage({ text = message, sender = speakerName() .. " whispers", font = "whisperfont" },
			"host");
		chat.addMessage({ text = message, sender = "You whisper to the game master", font = "whisperfont" });
		return;
	end
	local user, rest, name = findRecipient(trim(parameters));
	local message = trim(rest);
	if not user then
		notice("Whisper to whom? /whisper [character] [message]: nobody here is called \"" ..
			(trim(parameters):match("^%S*") or "") .. "\"");
		return;
	end
	if message == "" then
		notice("Usage: /whisper [character] [message]");
		return;
	end
	chat.deliverMessage({ text = message, sender = speakerName() .. " whispers", font = "whisperfont" }, user);
	chat.addMessage({ text = message, sender = "You whisper to " .. name, font = "whisperfont" });
end

local function speakAs(parameters)
	if not User.isHost() then
		notice("Only the game master speaks as others: a player speaks as its character");
		return;
	end
	speakingAs = trim(parameters);
	if speakingAs == "" then
		notice("You speak as yourself again");
	else
		notice("You speak as " .. speakingAs .. "; /identity alone ends it");
	end
end

-- The campaign's characters, notes and story for the game master, its maps for everyone.
local function exportModule(parameters)
	if not User.isHost() then
		notice("Only the game master exports the campaign");
		return;
	end
	local file, description = trim(parameters):match("^(%S+)%s*(.-)$");
	if not file then
		notice("Usage: /export [module_filename] [description]");
		return;
	end
	local name = description ~= "" and description or file;
	local gamemaster = {};
	for _, path in ipairs({ "charsheet", "notes", "story" }) do
		if DB.findNode(path) then
			gamemaster[path] = path;
		end
	end
	local everyone = {};
	if DB.findNode("image") then
		everyone.image = "image";
	end
	if Module.export(name, file, User.getUsername(), gamemaster, everyone) then
		notice("The module \"" .. name .. "\" is written to modules/" .. file:gsub("%.[mM][oO][dD]$", "") .. ".mod");
	else
		notice("The module \"" .. name .. "\" could not be written");
	end
end

local COMMANDS = {
	["/die"] = rollDice,
	["/whisper"] = whisper,
	["/identity"] = speakAs,
	["/export"] = exportModule,
};

-- The chat entry's onSlashCommand: the program's own commands never come here, and other
-- words are left to whoever else hears the event (an extension's commands).
function run(command, parameters)
	local handler = COMMANDS[(command or ""):lower()];
	if handler then
		handler(parameters or "");
	end
end

-- The game master's lines come from the character it speaks as.
function speak(message, mode)
	if User.isHost() and speakingAs ~= "" and mode == "chat" then
		message.sender = speakingAs;
		message.font = "npcchatfont";
	end
	return message;
end

-- The host hears its players come and go.
function onInit()
	if User then
		User.onLogin = function(user, loggedIn)
			players[user] = loggedIn or nil;
		end
	end
end
