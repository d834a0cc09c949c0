-- Starter's package: greets the table when the ruleset is ready and says goodbye on unload.

started = false;
closings = 0;

function onInit()
	started = true;
	print("Starter ruleset ready: " .. Rules.describe(Rules.countSuccesses({ 6, 5, 2 })));
end

function onClose()
	closings = closings + 1;
end
