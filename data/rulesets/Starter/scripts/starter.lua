-- Starter's package: opens the desk when the ruleset is ready, keeps the node of the table's
-- characters on the host, and counts its unloads.

started = false;
closings = 0;

function onInit()
	started = true;
	-- The desk opens the sheets (a loader without windows, such as a ruleset check, has no
	-- Interface).
	if Interface then
		Interface.openWindow("desk", "");
		Interface.openWindow("chat", "");
		-- Local mode is where characters are made before a game.
		if User and User.isLocal() then
			Interface.openWindow("identityselection", "");
		end
	end
	-- Players' characters live under "charsheet": the host keeps the node there.
	if User and User.isHost() then
		DB.createNode("charsheet");
	end
	-- A player who comes back finds its characters in the characters window, to take one.
	if Interface and User and not User.isHost() and not User.isLocal() then
		User.getRemoteIdentities("charsheet", "name", onCharacterListed);
	end
end

-- The host lists a character a player may take; the player's own are offered in the
-- characters window, which opens for them while the player plays none.
function onCharacterListed(id)
	local node = DB.findNode("charsheet." .. id);
	if not node or not node.isOwner() then
		return;
	end
	local window = Interface.findWindow("identityselection", "");
	if window then
		window.refresh();
	elseif not User.getCurrentIdentity() then
		charactersAsked = true;
		Interface.openWindow("identityselection", "");
	end
end

-- The sheet a player's "Character sheet" button opens: the character it plays, else the first
-- of its own at the table; nil when it has none (a sheet of anyone else's is not the player's
-- to make).
function ownCharacter()
	local characters = DB.findNode("charsheet");
	if not characters then
		return nil;
	end
	local id = User.getCurrentIdentity();
	local played = id and characters.getChild(id);
	if played and played.isOwner() then
		return played;
	end
	local ids = {};
	for name, character in pairs(characters.getChildren()) do
		if character.isOwner() then
			ids[#ids + 1] = name;
		end
	end
	table.sort(ids);
	return ids[1] and characters.getChild(ids[1]);
end

function onClose()
	closings = closings + 1;
end
