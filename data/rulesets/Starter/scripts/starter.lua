-- Starter's package: greets the table when the ruleset is ready and says goodbye on unload.

started = false;
closings = 0;

function onInit()
	started = true;
	print("Starter ruleset ready: " .. Rules.describe(Rules.countSuccesses({ 6, 5, 2 })));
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
end

function onClose()
	closings = closings + 1;
end
