-- Exports the Starter sample module from the campaign data next to this script: the game
-- master's foes (their tokens go with them) and secrets, the adventure and the map for every
-- user, and a handout for the players.
return Module.export("Starter Adventure", "StarterAdventure", "Quorvik",
	{ ["foes"] = "foes", ["secrets"] = "secrets" },
	{ ["adventure"] = { import = "adventure", static = true },
	  ["image"] = "image",
	  ["index.start"] = { createlink = { open = { class = "notes", recordname = "adventure.intro" } },
	                      createstring = { name = "Start here" } } },
	{ ["handouts.map"] = { createstring = { text = "A rough map of the cellar, drawn in charcoal." } } },
	nil,
	"rulesets/Starter/tokens/hero.png")
