"""A module between a real host and two real players: a script of the host activates the
"Starter Adventure" module, the players' scripts ask for it when they hear of it and the host's
script allows it when asked; the player whose archive matches the host's loads its common and
client parts, the player with an older common part fetches the host's and never loads its
client part. The host's permission and loaded module
come back from its state file, and the player's loaded client part from the state file in her
session cache, when they start again without asking. And a host's window on a record of the
module before it is loaded asks the module's script, which may load it."""
import os
import shutil
import sys
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(__file__))
from quorvik_run import BINARY_DIR, STARTUP, QuorvikRun, console, read_text  # noqa: E402

ARCHIVE = os.path.join(BINARY_DIR, "data", "modules", "StarterAdventure.mod")
NAME = "Starter Adventure"
TITLE = "The Lantern Cellar"
MAP = "A rough map of the cellar, drawn in charcoal."
# Runs on the host and on the players (they download the host's ruleset): reports what the
# module manager says and what the module tree holds, each time the module changes.
PROBE = """
local NAME = "Starter Adventure";
local function text(path)
	local node = DB.findNode(path .. "@" .. NAME);
	if node then return node.getValue(); end
	return "none";
end
local host = false;
local asked = false;
local function report(name)
	local info = Module.getModuleInfo(name);
	if not info then
		return;
	end
	print("module " .. name .. " loaded=" .. tostring(info.loaded) .. " permission=" .. info.permission ..
		" title=" .. text("adventure.intro.title") .. " map=" .. text("handouts.map.text") ..
		" secret=" .. text("secrets.trapdoor"));
	-- A player asks for the module once the host has told it about it (its common part is in).
	if ACTIVATE and not host and not asked and text("adventure.intro.title") ~= "none" then
		asked = true;
		print("asked the host for " .. name);
		Module.activate(name);
	end
end
function onInit()
	Module.onModuleUpdated = report;
	Module.onModuleAdded = report;
	-- Only the host may set permissions: on a player the call raises a script error.
	host = pcall(Module.setModulePermissions, "", false, false);
	if host then
		-- The game master allows the module to a player who asks for it.
		Module.onActivationRequested = function(name)
			print("the host allows " .. name);
			Module.setModulePermissions(name, true, false);
		end
		if ACTIVATE then
			Module.activate(NAME);
			print("the host activated " .. NAME);
		end
	end
	report(NAME);
end
"""
# Opens a window on a record of the module before it is loaded: the module's script hears of
# it, declines once, then loads the module and lets the window open.
OPENER = """
local NAME = "Starter Adventure";
local answer = false;
function onInit()
	Module.onUnloadedReference = function(name)
		print("unloaded reference to " .. name);
		if answer then Module.activate(name); end
		return answer;
	end
	for _, load in ipairs({ false, true }) do
		answer = load;
		local window = Interface.openWindow("notes", "adventure.intro@" .. NAME);
		print("notes window opened: " .. tostring(window ~= nil));
	end
end
"""


def reports(run):
    return [line[line.index("module " + NAME):] for line in console(run).splitlines() if "module " + NAME in line]


def install_probe(host, activate, text=PROBE):
    folder = os.path.join(host.data, "rulesets", "Starter")
    with open(os.path.join(folder, "scripts", "moduleprobe.lua"), "w") as f:
        f.write("ACTIVATE = %s;\n" % ("true" if activate else "false") + text)
    base = os.path.join(folder, "base.xml")
    text = read_text(base)
    if "moduleprobe" not in text:
        text = text.replace("</root>", '\t<script name="ModuleProbe" file="scripts/moduleprobe.lua" />\n</root>')
        with open(base, "w", encoding="latin-1") as f:
            f.write(text)


def install_archive(run, common=None):
    """The sample module in the run's "modules/"; with common, its common part replaced."""
    folder = os.path.join(run.data, "modules")
    os.makedirs(folder, exist_ok=True)
    target = os.path.join(folder, "StarterAdventure.mod")
    if common is None:
        shutil.copy(ARCHIVE, target)
        return
    with zipfile.ZipFile(ARCHIVE) as source, zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as out:
        for item in source.infolist():
            out.writestr(item, common if item.filename == "common.xml" else source.read(item.filename))


class ModulePlayers(unittest.TestCase):
    def setUp(self):
        if not os.environ.get("DISPLAY"):
            self.skipTest("no display")
        self.host = QuorvikRun(BINARY_DIR)
        self.addCleanup(self.host.close)
        install_archive(self.host)
        with zipfile.ZipFile(ARCHIVE) as archive:
            self.stale = archive.read("common.xml").replace(TITLE.encode(), b"An older title")

    def new_player(self, common=None):
        run = QuorvikRun(BINARY_DIR, campaign="Unused")
        self.addCleanup(run.close)
        # No ruleset of its own: it downloads the host's, with the probe, at login.
        shutil.rmtree(os.path.join(run.data, "rulesets", "Starter"))
        install_archive(run, common)
        return run

    def join(self, run, name):
        self.assertTrue(run.join(self.host, name), run.output() + console(run))

    def wait_report(self, run, expected, seconds=180):
        self.assertTrue(run.wait_for(lambda: expected in reports(run), seconds),
                        "\n".join(reports(run)) + "\n" + console(run))

    def test_players_load_the_hosts_module_and_the_state_comes_back(self):
        host = self.host
        install_probe(host, activate=True)
        host.start("-l1")
        self.assertTrue(host.wait_for(host.running_ui, STARTUP), host.output())
        self.assertIn("the host activated " + NAME, console(host))
        # The host holds every part, the game master's too.
        full = "module %s loaded=true permission=allow title=%s map=%s secret=%s" % (
            NAME, TITLE, MAP, "The trapdoor opens on the smugglers' tunnel to the river.")
        self.wait_report(host, full.replace("permission=allow", "permission=none"))

        alice = self.new_player()
        bob = self.new_player(self.stale)
        self.join(alice, "alice")
        self.join(bob, "bob")

        # alice asks, the host's script allows the module.
        self.assertTrue(host.wait_for(lambda: "the host allows " + NAME in console(host), 120), console(host))
        self.assertIn("asked the host for " + NAME, console(alice))
        self.wait_report(host, full)
        # alice: her own common and client parts, never the game master's.
        player_view = "module %s loaded=true permission=allow title=%s map=%s secret=none" % (NAME, TITLE, MAP)
        self.wait_report(alice, player_view)
        # bob: the host's common part, fetched into his cache; his own client part is not used.
        self.wait_report(bob, "module %s loaded=false permission=allow title=%s map=none secret=none" % (NAME, TITLE))
        self.assertTrue(os.path.exists(os.path.join(bob.data, "cache", host.campaign, NAME + ".dat")))
        for line in reports(bob):
            self.assertNotIn("An older title", line)
        for run in (host, alice, bob):
            self.assertNotIn("Script Error", console(run))

        for run in (alice, bob):
            self.assertEqual(run.terminate(), 0, run.output())
        self.assertEqual(host.terminate(), 0, host.output())
        state = read_text(host.campaign_file("modulestate.xml"))
        self.assertEqual(state, '<?xml version="1.0" encoding="iso-8859-1"?>\n<modulestate version="2.2">\n'
                                '\t<module name="Starter Adventure">\n\t\t<loaded />\n\t\t<allow />\n'
                                '\t</module>\n</modulestate>\n')

        # Again, without the scripts' activation and request: the host restores the module and
        # its permission from its state file, alice her client part from hers.
        install_probe(host, activate=False)
        open(os.path.join(host.data, "console.log"), "w").close()
        open(os.path.join(alice.data, "console.log"), "w").close()
        host.start("-l1")
        self.assertTrue(host.wait_for(host.running_ui, STARTUP), host.output())
        # (the state file sets the permission after the activation's report; alice sees it)
        self.wait_report(host, full.replace("permission=allow", "permission=none"))
        self.assertNotIn("the host activated", console(host))
        self.join(alice, "alice")
        self.wait_report(alice, player_view)
        self.assertNotIn("asked the host", console(alice))
        self.assertEqual(alice.terminate(), 0, alice.output())
        self.assertEqual(host.terminate(), 0, host.output())
        self.assertEqual(read_text(host.campaign_file("modulestate.xml")), state)

    def test_a_window_on_a_record_of_an_unloaded_module_asks_its_script(self):
        host = self.host
        install_probe(host, activate=False, text=OPENER)
        host.start("-l1")
        self.assertTrue(host.wait_for(host.running_ui, STARTUP), host.output())
        self.assertTrue(host.wait_for(lambda: console(host).count("notes window opened") == 2, 60), console(host))
        lines = [line.split("Script Notice: ")[-1] for line in console(host).splitlines()
                 if "unloaded reference" in line or "notes window opened" in line]
        self.assertEqual(lines, ["unloaded reference to " + NAME, "notes window opened: false",
                                 "unloaded reference to " + NAME, "notes window opened: true"])
        self.assertEqual(host.terminate(), 0, host.output())


if __name__ == "__main__":
    unittest.main()
