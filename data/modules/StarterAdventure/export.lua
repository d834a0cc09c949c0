-- Exports the Starter sample module from the campaign data next to this script.
return Module.export("Starter Adventure", "StarterAdventure", "Quorvik",
	{ ["foes"] = "foes", ["secrets"] = "secrets" },
	{ ["adventure"] = { import = "adventure", static = true },
	  ["index.start"] = { createlink = { open = { class = "notes", recordname = "adventure.intro" } },
	                      createstring = { name = "Start here" } } },
	{ ["handouts.map"] = { createstring = { text = "A rough map of the cellar, drawn in charcoal." } } },
	nil,
	"rulesets/Starter/tokens/hero.png")
