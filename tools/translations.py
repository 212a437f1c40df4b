#!/usr/bin/env python3
"""The translation files of resources/translations against the program's texts.

    translations.py update --lupdate PATH   takes new texts into the .ts files (to be translated
                                            there: their entries say type="unfinished") and drops
                                            the texts the program no longer has
    translations.py check --lupdate PATH    fails when a text of the program has no finished
                                            translation in a language, or a translation's
                                            placeholders or access key do not match its text

The texts are those of `translate(context, text)` calls (Qt's and the program's own) in src/
and of the .ui files in resources/. Both run from any folder; `cmake --build build --target
tarnlow_update_translations` runs the first.
"""

import argparse
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

ROOT = pathlib.Path(__file__).resolve().parent.parent
TRANSLATIONS = ROOT / "resources" / "translations"


def sources():
    return [str(ROOT / "src")] + sorted(str(p) for p in (ROOT / "resources").glob("*.ui"))


def lupdate(tool, ts_file, language, drop_vanished):
    # No locations: line numbers would change with every edit and make every merge conflict.
    command = [tool, "-silent", "-locations", "none", "-source-language", "en",
               "-target-language", language]
    if drop_vanished:
        command.append("-no-obsolete")
    command += sources() + ["-ts", str(ts_file)]
    run = subprocess.run(command, capture_output=True, text=True)
    if run.returncode != 0:
        sys.exit(f"lupdate failed on {ts_file.name}:\n{run.stdout}{run.stderr}")


def ts_files():
    files = sorted(TRANSLATIONS.glob("tarnlow_*.ts"))
    if not files:
        sys.exit(f"no translation files in {TRANSLATIONS}")
    return files


def language_of(ts_file):
    return ts_file.stem.split("_", 1)[1]


PLACEHOLDER = re.compile(r"%(?:[1-9]|n)")


def access_keys(text):
    """The letters marked with '&' ('&&' is a literal ampersand)."""
    return re.findall(r"&([^&])", text.replace("&&", ""))


def problems_of(ts_file):
    problems = []
    for context in ET.parse(ts_file).getroot().iter("context"):
        name = context.findtext("name")
        for message in context.iter("message"):
            source = message.findtext("source") or ""
            where = f"{ts_file.name}: [{name}] {source[:70]!r}"
            translation = message.find("translation")
            kind = translation.get("type") if translation is not None else "unfinished"
            if kind in ("vanished", "obsolete"):
                problems.append(f"{where}: no longer in the program (remove it: update)")
                continue
            if kind == "unfinished":
                problems.append(f"{where}: not translated")
                continue
            forms = [f.text or "" for f in translation.iter("numerusform")] or [translation.text or ""]
            if any(not f.strip() for f in forms):
                problems.append(f"{where}: empty translation")
                continue
            wanted = sorted(set(PLACEHOLDER.findall(source)))
            for form in forms:
                if message.get("numerus") != "yes" and sorted(set(PLACEHOLDER.findall(form))) != wanted:
                    problems.append(f"{where}: the translation {form!r} does not keep {wanted}")
                if len(access_keys(form)) != len(access_keys(source)):
                    problems.append(f"{where}: the translation {form!r} needs as many access keys "
                                    "(&) as the text")
    return problems


def update(tool):
    for ts_file in ts_files():
        lupdate(tool, ts_file, language_of(ts_file), drop_vanished=True)
        print(f"{ts_file.relative_to(ROOT)}: {len(problems_of(ts_file))} texts to translate")


def check(tool):
    problems = []
    with tempfile.TemporaryDirectory() as temp:
        for ts_file in ts_files():
            copy = pathlib.Path(temp) / ts_file.name
            shutil.copyfile(ts_file, copy)
            lupdate(tool, copy, language_of(ts_file), drop_vanished=False)
            problems += problems_of(copy)
    for problem in problems:
        print(problem)
    if problems:
        print(f"\n{len(problems)} translation problems. Run `tools/translations.py update --lupdate "
              f"LUPDATE` (or build the target tarnlow_update_translations), then translate the "
              f"entries marked unfinished in {TRANSLATIONS.relative_to(ROOT)}/ and remove their "
              f"type attribute.")
        return 1
    print("every text has its translation in " + ", ".join(language_of(f) for f in ts_files()))
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("action", choices=["update", "check"])
    parser.add_argument("--lupdate", default=shutil.which("lupdate") or "/usr/lib/qt6/bin/lupdate")
    arguments = parser.parse_args()
    if arguments.action == "update":
        update(arguments.lupdate)
        return 0
    return check(arguments.lupdate)


if __name__ == "__main__":
    sys.exit(main())
