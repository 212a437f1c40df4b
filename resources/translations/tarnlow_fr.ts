<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr" sourcelanguage="en">
<context>
    <name>AppController</name>
    <message>
        <source>No window is in front</source>
        <translation>Aucune fenêtre au premier plan</translation>
    </message>
    <message>
        <source>%1 offers no menus</source>
        <translation>%1 ne propose aucun menu</translation>
    </message>
    <message>
        <source>%1 does not answer</source>
        <translation>%1 ne répond pas</translation>
    </message>
    <message>
        <source>%1 does not show its menus to accessibility tools</source>
        <translation>%1 ne montre pas ses menus aux technologies d&apos;assistance</translation>
    </message>
    <message>
        <source>About Tarnlow...</source>
        <translation>À propos de Tarnlow…</translation>
    </message>
    <message>
        <source>Preferences...</source>
        <translation>Préférences…</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Quitter</translation>
    </message>
</context>
<context>
    <name>AtspiAccessibility</name>
    <message>
        <source>The application fills this menu only when it opens it</source>
        <translation>L’application ne remplit ce menu qu’à son ouverture</translation>
    </message>
    <message>
        <source>%1 fills this menu only when it opens it</source>
        <translation>%1 ne remplit ce menu qu’à son ouverture</translation>
    </message>
    <message>
        <source>Empty</source>
        <translation>Vide</translation>
    </message>
</context>
<context>
    <name>CommandLine</name>
    <message>
        <source>unknown option %1</source>
        <translation>option inconnue %1</translation>
    </message>
    <message>
        <source>unknown command %1</source>
        <translation>commande inconnue %1</translation>
    </message>
    <message>
        <source>one command at a time</source>
        <translation>une seule commande à la fois</translation>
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
        <translation>Utilisation : tarnlow [--verbose] [popup | preferences | quit]
              tarnlow --help | --version
Affiche les menus de la fenêtre au premier plan sous le pointeur, par un
raccourci (Alt+Z) ou un bouton supplémentaire de la souris.

Sans commande, Tarnlow tourne avec son icône dans la zone de notification
jusqu’à ce qu’on le quitte, en gardant le terminal d’où il a été lancé ; s’il
est déjà lancé, ses préférences s’ouvrent. Commandes pour le Tarnlow en cours
d’exécution :
  popup          afficher son menu sous le pointeur, comme le raccourci
  preferences    ouvrir ses préférences
  quit           le quitter

Options :
  -v, --verbose  écrire aussi le journal sur la sortie d’erreur standard
                 (il va dans le journal du système : journalctl -t tarnlow)
  -h, --help     afficher cette aide
      --version  afficher la version

Code de sortie : 0 réussi ; 1 échec (pas d’affichage, aucun Tarnlow lancé
pour une commande, le nom sur le bus de session tenu par un programme qui ne
répond pas) ; 2 mauvaise utilisation.
</translation>
    </message>
</context>
<context>
    <name>CompositorProbe</name>
    <message>
        <source>XDG_RUNTIME_DIR is not set, so the socket of WAYLAND_DISPLAY &quot;%1&quot; cannot be found</source>
        <translation>XDG_RUNTIME_DIR n’est pas défini : le socket de WAYLAND_DISPLAY « %1 » est introuvable</translation>
    </message>
    <message>
        <source>the Wayland socket&apos;s path is too long: %1</source>
        <translation>le chemin du socket Wayland est trop long : %1</translation>
    </message>
    <message>
        <source>no socket: %1</source>
        <translation>pas de socket : %1</translation>
    </message>
    <message>
        <source>cannot reach the Wayland compositor at %1: %2</source>
        <translation>impossible de joindre le compositeur Wayland à %1 : %2</translation>
    </message>
</context>
<context>
    <name>HKMouseButtonIdentifier</name>
    <message>
        <source>Button Number: %1</source>
        <translation>Numéro du bouton : %1</translation>
    </message>
</context>
<context>
    <name>HKPreferences</name>
    <message>
        <source>Tarnlow Preferences</source>
        <translation>Préférences de Tarnlow</translation>
    </message>
    <message>
        <source>The pop-up menu</source>
        <translation>Le menu contextuel</translation>
    </message>
    <message>
        <source>&amp;Fold alternate menu items</source>
        <translation>Re&amp;grouper les éléments de menu alternatifs</translation>
    </message>
    <message>
        <source>Shows a menu item and its alternates (items that take its place while a modifier key is held) as one item. GTK and Qt applications have no alternates: their menus look the same either way.</source>
        <translation>Affiche un élément de menu et ses alternatives (les éléments qui prennent sa place tant qu’une touche de modification est enfoncée) comme un seul élément. Les applications GTK et Qt n’ont pas d’alternatives : leurs menus sont identiques dans les deux cas.</translation>
    </message>
    <message>
        <source>Show keyboard &amp;shortcuts</source>
        <translation>Afficher les &amp;raccourcis clavier</translation>
    </message>
    <message>
        <source>Add the &amp;Tarnlow menu at the end</source>
        <translation>Ajouter le menu &amp;Tarnlow à la fin</translation>
    </message>
    <message>
        <source>Type to sea&amp;rch</source>
        <translation>&amp;Saisir pour rechercher</translation>
    </message>
    <message>
        <source>Typing in the open pop-up finds the commands of all its menus</source>
        <translation>La saisie dans le menu ouvert trouve les commandes de tous ses menus</translation>
    </message>
    <message>
        <source>Menu fo&amp;nt size:</source>
        <translation>Taille de la &amp;police du menu :</translation>
    </message>
    <message>
        <source>Show the &amp;icon in the system tray</source>
        <translation>Afficher l’&amp;icône dans la zone de notification</translation>
    </message>
    <message>
        <source>Without the icon, start Tarnlow again to open this window</source>
        <translation>Sans l’icône, relancez Tarnlow pour ouvrir cette fenêtre</translation>
    </message>
    <message>
        <source>Start Tarnlow at &amp;login</source>
        <translation>Démarrer Tarnlow à l’&amp;ouverture de session</translation>
    </message>
    <message>
        <source>&amp;Quit Tarnlow</source>
        <translation>&amp;Quitter Tarnlow</translation>
    </message>
    <message>
        <source>&amp;Close</source>
        <translation>&amp;Fermer</translation>
    </message>
    <message>
        <source>Pop up the menu with a &amp;keyboard shortcut</source>
        <translation>Afficher le menu par un raccourci &amp;clavier</translation>
    </message>
    <message>
        <source>&amp;Shortcut:</source>
        <translation>&amp;Raccourci :</translation>
    </message>
    <message>
        <source>Pop up the menu with a mouse &amp;button</source>
        <translation>Afficher le menu par un &amp;bouton de la souris</translation>
    </message>
    <message>
        <source>Click the wanted button (middle or extra) in the field below:</source>
        <translation>Cliquez avec le bouton voulu (central ou supplémentaire) dans le champ ci-dessous :</translation>
    </message>
    <message>
        <source>Restore &amp;Defaults</source>
        <translation>Restaurer les &amp;valeurs par défaut</translation>
    </message>
    <message>
        <source>Every setting returns to its default</source>
        <translation>Tous les réglages reprennent leur valeur par défaut</translation>
    </message>
    <message>
        <source>The frontmost application&apos;s whole menu bar as one menu, at the mouse pointer.</source>
        <translation>Toute la barre de menus de l’application au premier plan en un seul menu, sous le pointeur de la souris.</translation>
    </message>
    <message>
        <source>Tarnlow on Facebook</source>
        <translation>Tarnlow sur Facebook</translation>
    </message>
    <message>
        <source>Tarnlow on Twitter</source>
        <translation>Tarnlow sur Twitter</translation>
    </message>
    <message>
        <source>General</source>
        <translation>Général</translation>
    </message>
    <message>
        <source>Triggers</source>
        <translation>Déclencheurs</translation>
    </message>
    <message>
        <source>About</source>
        <translation>À propos</translation>
    </message>
</context>
<context>
    <name>LinuxDesktop</name>
    <message>
        <source>DISPLAY is not set</source>
        <translation>DISPLAY n’est pas défini</translation>
    </message>
    <message>
        <source>cannot open the X display &quot;%1&quot;</source>
        <translation>impossible d’ouvrir l’affichage X « %1 »</translation>
    </message>
    <message>
        <source>Qt&apos;s Wayland platform is not installed (Debian package qt6-wayland), and there is no X display to run on instead (%1)</source>
        <translation>la plateforme Wayland de Qt n’est pas installée (paquet Debian qt6-wayland), et il n’y a pas d’affichage X à sa place (%1)</translation>
    </message>
    <message>
        <source>Qt was asked for X11 (QT_QPA_PLATFORM), but %1</source>
        <translation>Qt doit utiliser X11 (QT_QPA_PLATFORM), mais %1</translation>
    </message>
    <message>
        <source>Qt&apos;s Wayland platform is not installed (Debian package qt6-wayland): running on Xwayland, display %1</source>
        <translation>la plateforme Wayland de Qt n’est pas installée (paquet Debian qt6-wayland) : Tarnlow s’exécute sur Xwayland, affichage %1</translation>
    </message>
    <message>
        <source>%1, and there is no X display to run on instead (%2)</source>
        <translation>%1, et il n’y a pas d’affichage X à sa place (%2)</translation>
    </message>
    <message>
        <source>%1: running on the X display %2</source>
        <translation>%1 : Tarnlow s’exécute sur l’affichage X %2</translation>
    </message>
    <message>
        <source>no X display and no Wayland compositor to run on (%1, and WAYLAND_DISPLAY is not set)</source>
        <translation>ni affichage X ni compositeur Wayland (%1, et WAYLAND_DISPLAY n’est pas défini)</translation>
    </message>
</context>
<context>
    <name>MouseButtonWidget</name>
    <message>
        <source>Mouse button</source>
        <translation>Bouton de la souris</translation>
    </message>
</context>
<context>
    <name>PreferencesWindowController</name>
    <message>
        <source>Tarnlow requires that the desktop&apos;s accessibility support (AT-SPI) be enabled so that it can replicate an app&apos;s menu.</source>
        <translation>Tarnlow a besoin que l’accessibilité du bureau (AT-SPI) soit activée pour reproduire le menu d’une application.</translation>
    </message>
    <message>
        <source>Would you like to open the accessibility settings so that you can turn on &quot;Assistive technologies&quot;? (Please relaunch Tarnlow after turning on this setting)</source>
        <translation>Voulez-vous ouvrir les paramètres d’accessibilité pour activer « Technologies d’assistance » ? (Veuillez relancer Tarnlow après avoir activé ce paramètre)</translation>
    </message>
    <message>
        <source>Sure, Open Accessibility Settings</source>
        <translation>Oui, ouvrir les paramètres d’accessibilité</translation>
    </message>
    <message>
        <source>Nah, Quit Tarnlow</source>
        <translation>Non, quitter Tarnlow</translation>
    </message>
    <message>
        <source>Another program holds %1: choose another shortcut.</source>
        <translation>Un autre programme utilise déjà %1 : choisissez un autre raccourci.</translation>
    </message>
    <message>
        <source>This desktop lets no program watch a mouse button: the menu pops up with the shortcut alone here.</source>
        <translation>Cet environnement de bureau ne laisse aucun programme surveiller un bouton de la souris : le menu s&apos;ouvre ici avec le raccourci seul.</translation>
    </message>
    <message>
        <source>This desktop lets no program set a shortcut of its own. In the desktop&apos;s keyboard settings, add a custom shortcut %1 that runs: %2</source>
        <translation>Cet environnement de bureau ne laisse aucun programme définir son propre raccourci. Dans les paramètres du clavier de l&apos;environnement, ajoutez un raccourci personnalisé %1 qui exécute : %2</translation>
    </message>
    <message>
        <source>The settings file was damaged: Tarnlow started with the default settings and kept the damaged file as %1.</source>
        <translation>Le fichier des réglages était endommagé : Tarnlow a démarré avec les réglages par défaut et a conservé le fichier endommagé sous %1.</translation>
    </message>
</context>
<context>
    <name>QtAboutPanel</name>
    <message>
        <source>The frontmost application&apos;s whole menu bar as one menu, at the mouse pointer.
Written in C++20 with Qt 6, AT-SPI 2 and XCB.</source>
        <translation>Toute la barre de menus de l’application au premier plan en un seul menu, sous le pointeur de la souris.
Écrit en C++20 avec Qt 6, AT-SPI 2 et XCB.</translation>
    </message>
    <message>
        <source>About Tarnlow</source>
        <translation>À propos de Tarnlow</translation>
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
        <translation>Rechercher</translation>
    </message>
    <message>
        <source>No matching commands</source>
        <translation>Aucune commande correspondante</translation>
    </message>
    <message>
        <source>Still searching…</source>
        <translation>Recherche en cours…</translation>
    </message>
    <message numerus="yes">
        <source>%n results</source>
        <translation>
            <numerusform>%n résultat</numerusform>
            <numerusform>%n résultats</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>QtPreferencesWindow</name>
    <message>
        <source>System size</source>
        <translation>Taille du système</translation>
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
        <translation>Touche %1</translation>
    </message>
</context>
<context>
    <name>ShortcutRecorderWidget</name>
    <message>
        <source>Shortcut</source>
        <translation>Raccourci</translation>
    </message>
    <message>
        <source>Clear the shortcut</source>
        <translation>Effacer le raccourci</translation>
    </message>
    <message>
        <source>Type the shortcut…</source>
        <translation>Tapez le raccourci…</translation>
    </message>
    <message>
        <source>Click to record a shortcut</source>
        <translation>Cliquez pour enregistrer un raccourci</translation>
    </message>
    <message>
        <source>Use Ctrl, Alt or Super with the key</source>
        <translation>Utilisez Ctrl, Alt ou Super avec la touche</translation>
    </message>
    <message>
        <source>That shortcut is taken</source>
        <translation>Ce raccourci est déjà utilisé</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>Tarnlow is not running</source>
        <translation>Tarnlow n’est pas lancé</translation>
    </message>
    <message>
        <source>the program that holds Tarnlow&apos;s session-bus name %1 does not answer</source>
        <translation>le programme qui détient le nom %1 de Tarnlow sur le bus de session ne répond pas</translation>
    </message>
    <message>
        <source>the program that holds Tarnlow&apos;s session-bus name %1 is not Tarnlow</source>
        <translation>le programme qui détient le nom %1 de Tarnlow sur le bus de session n’est pas Tarnlow</translation>
    </message>
    <message>
        <source>no session bus to reach the running Tarnlow</source>
        <translation>aucun bus de session pour joindre le Tarnlow lancé</translation>
    </message>
    <message>
        <source>no answer</source>
        <translation>aucune réponse</translation>
    </message>
    <message>
        <source>not started: %1</source>
        <translation>non démarré : %1</translation>
    </message>
</context>
</TS>
