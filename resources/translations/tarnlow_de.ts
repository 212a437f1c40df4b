<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de" sourcelanguage="en">
<context>
    <name>AppController</name>
    <message>
        <source>No window is in front</source>
        <translation>Kein Fenster im Vordergrund</translation>
    </message>
    <message>
        <source>%1 offers no menus</source>
        <translation>%1 bietet keine Menüs</translation>
    </message>
    <message>
        <source>%1 does not answer</source>
        <translation>%1 antwortet nicht</translation>
    </message>
    <message>
        <source>%1 does not show its menus to accessibility tools</source>
        <translation>%1 macht seine Menüs für Hilfstechnologien nicht sichtbar</translation>
    </message>
    <message>
        <source>About Tarnlow...</source>
        <translation>Über Tarnlow …</translation>
    </message>
    <message>
        <source>Preferences...</source>
        <translation>Einstellungen …</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Beenden</translation>
    </message>
</context>
<context>
    <name>AtspiAccessibility</name>
    <message>
        <source>The application fills this menu only when it opens it</source>
        <translation>Die Anwendung füllt dieses Menü erst beim Öffnen</translation>
    </message>
    <message>
        <source>%1 fills this menu only when it opens it</source>
        <translation>%1 füllt dieses Menü erst beim Öffnen</translation>
    </message>
    <message>
        <source>Empty</source>
        <translation>Leer</translation>
    </message>
</context>
<context>
    <name>CommandLine</name>
    <message>
        <source>unknown option %1</source>
        <translation>unbekannte Option %1</translation>
    </message>
    <message>
        <source>unknown command %1</source>
        <translation>unbekannter Befehl %1</translation>
    </message>
    <message>
        <source>one command at a time</source>
        <translation>nur ein Befehl auf einmal</translation>
    </message>
    <message>
        <source>Usage: tarnlow [--verbose] [popup | preferences | quit]
       tarnlow --help | --version
Pops up the menus of the window in front at the pointer, on a shortcut (Alt+Z)
or an extra mouse button.

Without a command Tarnlow runs until it is quit, with its tray icon, holding
the terminal it was started from; when it runs already, its preferences open.
Commands to the running Tarnlow:
  popup          pop its menu up at the pointer, as the shortcut does
  preferences    open its preferences
  quit           quit it

Options:
  -v, --verbose  write the log to standard error too
                 (it goes to the system log: journalctl -t tarnlow)
  -h, --help     show this help
      --version  show the version

Exit status: 0 done; 1 failed (no display, no running Tarnlow for a command,
the session-bus name held by a program that does not answer); 2 wrong usage.
</source>
        <translation>Aufruf: tarnlow [--verbose] [popup | preferences | quit]
        tarnlow --help | --version
Öffnet die Menüs des Fensters im Vordergrund am Mauszeiger, mit einem
Tastenkürzel (Alt+Z) oder einer zusätzlichen Maustaste.

Ohne Befehl läuft Tarnlow mit seinem Symbol im Infobereich, bis es beendet wird,
und belegt dabei das Terminal, aus dem es gestartet wurde; läuft es bereits,
öffnen sich seine Einstellungen. Befehle an das laufende Tarnlow:
  popup          sein Menü am Mauszeiger öffnen, wie das Tastenkürzel
  preferences    seine Einstellungen öffnen
  quit           es beenden

Optionen:
  -v, --verbose  das Protokoll auch in die Standardfehlerausgabe schreiben
                 (es geht in das Systemprotokoll: journalctl -t tarnlow)
  -h, --help     diese Hilfe anzeigen
      --version  die Version anzeigen

Rückgabewert: 0 erledigt; 1 fehlgeschlagen (kein Display, kein laufendes
Tarnlow für einen Befehl, der Sitzungsbus-Name von einem Programm belegt, das
nicht antwortet); 2 falscher Aufruf.
</translation>
    </message>
</context>
<context>
    <name>CompositorProbe</name>
    <message>
        <source>XDG_RUNTIME_DIR is not set, so the socket of WAYLAND_DISPLAY &quot;%1&quot; cannot be found</source>
        <translation>XDG_RUNTIME_DIR ist nicht gesetzt, daher ist der Socket von WAYLAND_DISPLAY „%1“ nicht zu finden</translation>
    </message>
    <message>
        <source>the Wayland socket&apos;s path is too long: %1</source>
        <translation>der Pfad des Wayland-Sockets ist zu lang: %1</translation>
    </message>
    <message>
        <source>no socket: %1</source>
        <translation>kein Socket: %1</translation>
    </message>
    <message>
        <source>cannot reach the Wayland compositor at %1: %2</source>
        <translation>der Wayland-Compositor unter %1 ist nicht erreichbar: %2</translation>
    </message>
</context>
<context>
    <name>HKMouseButtonIdentifier</name>
    <message>
        <source>Button Number: %1</source>
        <translation>Tastennummer: %1</translation>
    </message>
</context>
<context>
    <name>HKPreferences</name>
    <message>
        <source>Tarnlow Preferences</source>
        <translation>Tarnlow-Einstellungen</translation>
    </message>
    <message>
        <source>The pop-up menu</source>
        <translation>Das Aufklappmenü</translation>
    </message>
    <message>
        <source>&amp;Fold alternate menu items</source>
        <translation>Alternative Menüeinträge &amp;zusammenfassen</translation>
    </message>
    <message>
        <source>Shows a menu item and its alternates (items that take its place while a modifier key is held) as one item. GTK and Qt applications have no alternates: their menus look the same either way.</source>
        <translation>Zeigt einen Menüeintrag und seine Alternativen (Einträge, die an seine Stelle treten, solange eine Zusatztaste gedrückt ist) als einen Eintrag. GTK- und Qt-Anwendungen haben keine Alternativen: Ihre Menüs sehen so oder so gleich aus.</translation>
    </message>
    <message>
        <source>Show keyboard &amp;shortcuts</source>
        <translation>Tasten&amp;kürzel anzeigen</translation>
    </message>
    <message>
        <source>Add the &amp;Tarnlow menu at the end</source>
        <translation>Tarnlow-&amp;Menü am Ende anfügen</translation>
    </message>
    <message>
        <source>Type to sea&amp;rch</source>
        <translation>&amp;Tippen zum Suchen</translation>
    </message>
    <message>
        <source>Typing in the open pop-up finds the commands of all its menus</source>
        <translation>Tippen im geöffneten Aufklappmenü findet die Befehle aller seiner Menüs</translation>
    </message>
    <message>
        <source>Menu fo&amp;nt size:</source>
        <translation>Schrift&amp;größe des Menüs:</translation>
    </message>
    <message>
        <source>Show the &amp;icon in the system tray</source>
        <translation>Symbol im System&amp;bereich anzeigen</translation>
    </message>
    <message>
        <source>Without the icon, start Tarnlow again to open this window</source>
        <translation>Ohne das Symbol starten Sie Tarnlow erneut, um dieses Fenster zu öffnen</translation>
    </message>
    <message>
        <source>Start Tarnlow at &amp;login</source>
        <translation>Tarnlow beim &amp;Anmelden starten</translation>
    </message>
    <message>
        <source>&amp;Quit Tarnlow</source>
        <translation>Tarnlow b&amp;eenden</translation>
    </message>
    <message>
        <source>&amp;Close</source>
        <translation>&amp;Schließen</translation>
    </message>
    <message>
        <source>Pop up the menu with a &amp;keyboard shortcut</source>
        <translation>Menü mit einem &amp;Tastenkürzel öffnen</translation>
    </message>
    <message>
        <source>&amp;Shortcut:</source>
        <translation>Tasten&amp;kürzel:</translation>
    </message>
    <message>
        <source>Pop up the menu with a mouse &amp;button</source>
        <translation>Menü mit einer &amp;Maustaste öffnen</translation>
    </message>
    <message>
        <source>Click the wanted button (middle or extra) in the field below:</source>
        <translation>Klicken Sie mit der gewünschten Taste (der mittleren oder einer zusätzlichen) in das Feld darunter:</translation>
    </message>
    <message>
        <source>Restore &amp;Defaults</source>
        <translation>Standard&amp;werte wiederherstellen</translation>
    </message>
    <message>
        <source>Every setting returns to its default</source>
        <translation>Alle Einstellungen kehren zu ihren Standardwerten zurück</translation>
    </message>
    <message>
        <source>The frontmost application&apos;s whole menu bar as one menu, at the mouse pointer.</source>
        <translation>Die ganze Menüleiste der Anwendung im Vordergrund als ein Menü, am Mauszeiger.</translation>
    </message>
    <message>
        <source>Tarnlow on Facebook</source>
        <translation>Tarnlow auf Facebook</translation>
    </message>
    <message>
        <source>Tarnlow on Twitter</source>
        <translation>Tarnlow auf Twitter</translation>
    </message>
    <message>
        <source>General</source>
        <translation>Allgemein</translation>
    </message>
    <message>
        <source>Triggers</source>
        <translation>Auslöser</translation>
    </message>
    <message>
        <source>About</source>
        <translation>Über</translation>
    </message>
</context>
<context>
    <name>LinuxDesktop</name>
    <message>
        <source>DISPLAY is not set</source>
        <translation>DISPLAY ist nicht gesetzt</translation>
    </message>
    <message>
        <source>cannot open the X display &quot;%1&quot;</source>
        <translation>das X-Display „%1“ lässt sich nicht öffnen</translation>
    </message>
    <message>
        <source>Qt&apos;s Wayland platform is not installed (Debian package qt6-wayland), and there is no X display to run on instead (%1)</source>
        <translation>Qts Wayland-Plattform ist nicht installiert (Debian-Paket qt6-wayland), und es gibt stattdessen kein X-Display (%1)</translation>
    </message>
    <message>
        <source>Qt was asked for X11 (QT_QPA_PLATFORM), but %1</source>
        <translation>Qt soll X11 verwenden (QT_QPA_PLATFORM), aber %1</translation>
    </message>
    <message>
        <source>Qt&apos;s Wayland platform is not installed (Debian package qt6-wayland): running on Xwayland, display %1</source>
        <translation>Qts Wayland-Plattform ist nicht installiert (Debian-Paket qt6-wayland): Tarnlow läuft auf Xwayland, Display %1</translation>
    </message>
    <message>
        <source>%1, and there is no X display to run on instead (%2)</source>
        <translation>%1, und es gibt stattdessen kein X-Display (%2)</translation>
    </message>
    <message>
        <source>%1: running on the X display %2</source>
        <translation>%1: Tarnlow läuft auf dem X-Display %2</translation>
    </message>
    <message>
        <source>no X display and no Wayland compositor to run on (%1, and WAYLAND_DISPLAY is not set)</source>
        <translation>weder ein X-Display noch ein Wayland-Compositor (%1, und WAYLAND_DISPLAY ist nicht gesetzt)</translation>
    </message>
</context>
<context>
    <name>MouseButtonWidget</name>
    <message>
        <source>Mouse button</source>
        <translation>Maustaste</translation>
    </message>
</context>
<context>
    <name>PreferencesWindowController</name>
    <message>
        <source>Tarnlow requires that the desktop&apos;s accessibility support (AT-SPI) be enabled so that it can replicate an app&apos;s menu.</source>
        <translation>Tarnlow braucht die eingeschaltete Barrierefreiheit der Arbeitsumgebung (AT-SPI), um die Menüs einer Anwendung nachbilden zu können.</translation>
    </message>
    <message>
        <source>Would you like to open the accessibility settings so that you can turn on &quot;Assistive technologies&quot;? (Please relaunch Tarnlow after turning on this setting)</source>
        <translation>Möchten Sie die Einstellungen der Barrierefreiheit öffnen, um »Unterstützende Technologien« einzuschalten? (Bitte starten Sie Tarnlow neu, nachdem Sie diese Einstellung eingeschaltet haben)</translation>
    </message>
    <message>
        <source>Sure, Open Accessibility Settings</source>
        <translation>Ja, Einstellungen der Barrierefreiheit öffnen</translation>
    </message>
    <message>
        <source>Nah, Quit Tarnlow</source>
        <translation>Nein, Tarnlow beenden</translation>
    </message>
    <message>
        <source>Another program holds %1: choose another shortcut.</source>
        <translation>Ein anderes Programm belegt %1: Wählen Sie ein anderes Tastenkürzel.</translation>
    </message>
    <message>
        <source>This desktop lets no program watch a mouse button: the menu pops up with the shortcut alone here.</source>
        <translation>Diese Arbeitsumgebung lässt kein Programm eine Maustaste beobachten: Das Menü erscheint hier nur mit dem Tastenkürzel.</translation>
    </message>
    <message>
        <source>This desktop lets no program set a shortcut of its own. In the desktop&apos;s keyboard settings, add a custom shortcut %1 that runs: %2</source>
        <translation>Diese Arbeitsumgebung lässt kein Programm ein eigenes Tastenkürzel festlegen. Legen Sie in den Tastatureinstellungen der Arbeitsumgebung ein eigenes Tastenkürzel %1 an, das Folgendes ausführt: %2</translation>
    </message>
    <message>
        <source>The settings file was damaged: Tarnlow started with the default settings and kept the damaged file as %1.</source>
        <translation>Die Einstellungsdatei war beschädigt: Tarnlow ist mit den Standardeinstellungen gestartet und hat die beschädigte Datei als %1 aufbewahrt.</translation>
    </message>
</context>
<context>
    <name>QtAboutPanel</name>
    <message>
        <source>The frontmost application&apos;s whole menu bar as one menu, at the mouse pointer.
Written in C++20 with Qt 6, AT-SPI 2 and XCB.</source>
        <translation>Die ganze Menüleiste der Anwendung im Vordergrund als ein Menü, am Mauszeiger.
Geschrieben in C++20 mit Qt 6, AT-SPI 2 und XCB.</translation>
    </message>
    <message>
        <source>About Tarnlow</source>
        <translation>Über Tarnlow</translation>
    </message>
    <message>
        <source>Version %1</source>
        <translation>Version %1</translation>
    </message>
</context>
<context>
    <name>QtPopUpSearch</name>
    <message>
        <source>Search</source>
        <translation>Suchen</translation>
    </message>
    <message>
        <source>No matching commands</source>
        <translation>Keine passenden Befehle</translation>
    </message>
    <message>
        <source>Still searching…</source>
        <translation>Suche läuft noch …</translation>
    </message>
    <message numerus="yes">
        <source>%n results</source>
        <translation>
            <numerusform>%n Ergebnis</numerusform>
            <numerusform>%n Ergebnisse</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>QtPreferencesWindow</name>
    <message>
        <source>System size</source>
        <translation>Systemgröße</translation>
    </message>
    <message>
        <source>%1 pt</source>
        <translation>%1 pt</translation>
    </message>
    <message>
        <source>Version %1</source>
        <translation>Version %1</translation>
    </message>
</context>
<context>
    <name>ShortcutDisplayText</name>
    <message>
        <source>Key %1</source>
        <translation>Taste %1</translation>
    </message>
</context>
<context>
    <name>ShortcutRecorderWidget</name>
    <message>
        <source>Shortcut</source>
        <translation>Tastenkürzel</translation>
    </message>
    <message>
        <source>Clear the shortcut</source>
        <translation>Tastenkürzel löschen</translation>
    </message>
    <message>
        <source>Type the shortcut…</source>
        <translation>Tastenkürzel drücken …</translation>
    </message>
    <message>
        <source>Click to record a shortcut</source>
        <translation>Klicken, um ein Tastenkürzel aufzunehmen</translation>
    </message>
    <message>
        <source>Use Ctrl, Alt or Super with the key</source>
        <translation>Strg, Alt oder Super mit der Taste verwenden</translation>
    </message>
    <message>
        <source>That shortcut is taken</source>
        <translation>Dieses Tastenkürzel ist bereits vergeben</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>Tarnlow is not running</source>
        <translation>Tarnlow läuft nicht</translation>
    </message>
    <message>
        <source>the program that holds Tarnlow&apos;s session-bus name %1 does not answer</source>
        <translation>das Programm, das Tarnlows Sitzungsbus-Namen %1 belegt, antwortet nicht</translation>
    </message>
    <message>
        <source>the program that holds Tarnlow&apos;s session-bus name %1 is not Tarnlow</source>
        <translation>das Programm, das Tarnlows Sitzungsbus-Namen %1 belegt, ist nicht Tarnlow</translation>
    </message>
    <message>
        <source>no session bus to reach the running Tarnlow</source>
        <translation>kein Sitzungsbus, um das laufende Tarnlow zu erreichen</translation>
    </message>
    <message>
        <source>no answer</source>
        <translation>keine Antwort</translation>
    </message>
    <message>
        <source>not started: %1</source>
        <translation>nicht gestartet: %1</translation>
    </message>
</context>
</TS>
