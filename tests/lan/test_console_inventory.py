"""The console's inventory clients on a LAN: from a desktop, the console's
query client asks which machines have a product and lists the one found;
its licence client logs in as the administrator, fetches the licence table,
changes one product's licences and alert limit, and the server's store
holds the change. A wrong password gets the login's own box."""

import os
import unittest

from lantest import (Lan, configure_server, licence_records, machine_report, main, program, put_machine_files,
                     read_bytes, start_console, start_server, wait_for_uploads)


def tool(name):
    return program(os.path.join("tests", "console", "inventory", name))


def tables(out):
    """The tables the licence tool printed, each name -> its fields."""
    found, table = [], None
    for line in out.splitlines():
        if line.startswith("table "):
            table = {}
            found.append(table)
        elif table is not None and line.count("|") == 5:
            name, *fields = line.split("|")
            table[name] = tuple(fields)
    return found


class ConsoleInventoryOnTheLan(unittest.TestCase):
    def test_query_and_licences_through_the_consoles_clients(self):
        with Lan(["srv", "pc1", "pc2", "desk1"]) as lan:
            srv = lan.host("srv")
            configure_server(lan, "[OFFICE]\npc1  Reception\npc2  Accounts\n")
            software = {"pc1": ["Office", "bash"], "pc2": ["bash"]}
            # The last start's reports are in the database (the first licence
            # check counts them), with another up time than the consoles
            # report now: the wait below sees the uploads of this start.
            put_machine_files(lan, {pc: machine_report(pc, lan.host(pc).addr, names, uptime="3 days")
                                    for pc, names in software.items()})
            reports = {pc: machine_report(pc, lan.host(pc).addr, names) for pc, names in software.items()}
            for pc, report in reports.items():
                start_console(lan, pc, report)
            start_server(lan)
            self.assertTrue(wait_for_uploads(lan, reports, 20), lan.report())

            found = lan.run("desk1", [tool("querytool"), srv.addr, "Office"], timeout=60)
            self.assertEqual(found.stdout, "found 1\nPc1\n", found.stderr + lan.report())

            settings = program(os.path.join("console", "ostrel-server.settings"))
            run = lan.run("desk1", [tool("licencetool"), srv.addr, settings, "qorbe", "bash", "5", "4"], timeout=90)
            self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
            lines = run.stdout.splitlines()
            self.assertEqual(lines[0], "login ok")
            self.assertIn("modify ok", lines)
            self.assertNotIn("box:", run.stdout)
            before, after = tables(run.stdout)
            flag, installed, licences, limit, pcs = before["bash"]
            self.assertEqual(installed, "2")
            self.assertEqual(sorted(pcs.lower().rstrip(";").split(";")), ["pc1", "pc2"])
            self.assertEqual(after["bash"], ("2", "5", "4", "1", pcs))
            self.assertEqual(after["Office"], before["Office"])
            stored = licence_records(read_bytes(os.path.join(srv.workdir, "swinfo"))[4:])
            self.assertEqual(stored["bash"][:4], (1, 2, 5, 4))

            wrong = lan.run("desk1", [tool("licencetool"), srv.addr, settings, "wrong", "bash", "1", "1"], timeout=60)
            self.assertNotEqual(wrong.returncode, 0)
            self.assertEqual(wrong.stdout, "box: Authentication failed, please verify the password.\n")


if __name__ == "__main__":
    main()
