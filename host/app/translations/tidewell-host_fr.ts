<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_FR">
<context>
    <name>QAbstractFileIconProvider</name>
    <message>
        <location filename="../DocumentWindow.cpp" line="1423"/>
        <source>Folder</source>
        <comment>All other platforms</comment>
        <translation>Dossier</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="1424"/>
        <source>Drive</source>
        <translation>Lecteur</translation>
    </message>
</context>
<context>
    <name>host::DocumentSession</name>
    <message>
        <location filename="../DocumentSession.cpp" line="36"/>
        <source>A page of %1 could not be opened.</source>
        <translation>Une page de %1 n&apos;a pas pu être ouverte.</translation>
    </message>
</context>
<context>
    <name>host::DocumentWindow</name>
    <message>
        <location filename="../DocumentWindow.cpp" line="318"/>
        <source>&amp;New</source>
        <translation>&amp;Nouveau</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="320"/>
        <source>&amp;Open...</source>
        <translation>&amp;Ouvrir...</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="322"/>
        <source>&amp;Save</source>
        <translation>&amp;Enregistrer</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="324"/>
        <source>Save &amp;As...</source>
        <translation>Enregistrer &amp;sous...</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="326"/>
        <source>&amp;Revert to Saved</source>
        <translation>&amp;Revenir à la version enregistrée</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="328"/>
        <source>&amp;Preview Page</source>
        <translation>&amp;Aperçu de la page</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="330"/>
        <source>&amp;Export...</source>
        <translation>E&amp;xporter...</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="332"/>
        <source>&amp;Close</source>
        <translation>&amp;Fermer</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="334"/>
        <source>&amp;Quit</source>
        <translation>&amp;Quitter</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="336"/>
        <source>&amp;Add Calendar Page</source>
        <translation>&amp;Ajouter une page de calendrier</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="338"/>
        <source>&amp;Duplicate Page</source>
        <translation>&amp;Dupliquer la page</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="340"/>
        <source>&amp;Remove Page</source>
        <translation>&amp;Supprimer la page</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="342"/>
        <source>Move Page &amp;Up</source>
        <translation>&amp;Monter la page</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="344"/>
        <source>Move Page Do&amp;wn</source>
        <translation>Des&amp;cendre la page</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="354"/>
        <source>&amp;File</source>
        <translation>&amp;Fichier</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="355"/>
        <source>&amp;Page</source>
        <translation>&amp;Page</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="356"/>
        <source>Open &amp;Recent</source>
        <translation>Ouvrir un document &amp;récent</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="363"/>
        <source>Pa&amp;ges</source>
        <translation>Pa&amp;ges</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="364"/>
        <source>Pages</source>
        <translation>Pages</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="365"/>
        <source>The site&apos;s calendar pages, in the site&apos;s order</source>
        <translation>Les pages de calendrier du site, dans l&apos;ordre du site</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="366"/>
        <source>Add</source>
        <translation>Ajouter</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="366"/>
        <source>Duplicate</source>
        <translation>Dupliquer</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="366"/>
        <source>Remove</source>
        <translation>Supprimer</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="366"/>
        <source>Up</source>
        <translation>Monter</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="366"/>
        <source>Down</source>
        <translation>Descendre</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="367"/>
        <location filename="../DocumentWindow.cpp" line="376"/>
        <location filename="../DocumentWindow.cpp" line="377"/>
        <source>Add calendar page</source>
        <translation>Ajouter une page de calendrier</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="367"/>
        <source>Duplicate page</source>
        <translation>Dupliquer la page</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="367"/>
        <source>Remove page</source>
        <translation>Supprimer la page</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="368"/>
        <source>Move page up</source>
        <translation>Monter la page</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="368"/>
        <source>Move page down</source>
        <translation>Descendre la page</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="374"/>
        <source>This site has no calendar page yet. Add one, then choose its calendar and how it looks; Export writes the site&apos;s pages into a folder.</source>
        <translation>Ce site n&apos;a pas encore de page de calendrier. Ajoutez-en une, puis choisissez son calendrier et son apparence ; Exporter écrit les pages du site dans un dossier.</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="383"/>
        <source>%1:</source>
        <extracomment>A field&apos;s label; French puts a no-break space before the colon.</extracomment>
        <translation>%1&#xa0;:</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="386"/>
        <source>%1: problem</source>
        <translation>%1 : problème</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="388"/>
        <source>Shared by every page of the site</source>
        <translation>Commune à toutes les pages du site</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="417"/>
        <location filename="../DocumentWindow.cpp" line="942"/>
        <location filename="../DocumentWindow.cpp" line="1036"/>
        <location filename="../DocumentWindow.cpp" line="1046"/>
        <source>Untitled</source>
        <translation>Sans titre</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="419"/>
        <source>%1[*] - Tidewell Host</source>
        <translation>%1[*] - Tidewell Host</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="813"/>
        <source>The document could not be opened</source>
        <translation>Le document n&apos;a pas pu être ouvert</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="830"/>
        <source>The document could not be saved</source>
        <translation>Le document n&apos;a pas pu être enregistré</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="831"/>
        <source>%1 was not saved: %2</source>
        <translation>%1 n&apos;a pas été enregistré : %2</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="840"/>
        <source>Saved %1</source>
        <translation>%1 enregistré</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="922"/>
        <source>The document could not be reverted</source>
        <translation>Le document n&apos;a pas pu revenir à la version enregistrée</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="929"/>
        <source>Reverted to the saved %1</source>
        <translation>Retour à la version enregistrée de %1</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="943"/>
        <source>Save changes?</source>
        <translation>Enregistrer les modifications ?</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="944"/>
        <source>Do you want to save the changes made to &quot;%1&quot;?</source>
        <translation>Voulez-vous enregistrer les modifications apportées à « %1 » ?</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="946"/>
        <source>Your changes will be lost if you don&apos;t save them.</source>
        <translation>Vos modifications seront perdues si vous ne les enregistrez pas.</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="1010"/>
        <source>No recent documents</source>
        <translation>Aucun document récent</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="1013"/>
        <source>Clear Menu</source>
        <translation>Effacer le menu</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="1028"/>
        <source>Site documents (*.%1 *.plist);;All files (*)</source>
        <extracomment>The filter of the open and save dialogs; older documents may end in .plist.</extracomment>
        <translation>Documents de site (*.%1 *.plist);;Tous les fichiers (*)</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="1208"/>
        <source>The preview was updated, with problems:</source>
        <translation>L&apos;aperçu a été mis à jour, avec des problèmes :</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="1218"/>
        <source>Preview updated</source>
        <translation>Aperçu mis à jour</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="1227"/>
        <source>The preview in the browser is up to date</source>
        <translation>L&apos;aperçu dans le navigateur est à jour</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="1234"/>
        <source>The preview will not follow the changes: %1</source>
        <translation>L&apos;aperçu ne suivra pas les modifications : %1</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="1032"/>
        <source>Open Site Document</source>
        <translation>Ouvrir un document de site</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="1037"/>
        <source>Save Site Document</source>
        <translation>Enregistrer le document de site</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="1048"/>
        <source>Export the Site into</source>
        <extracomment>The folder an export proposes beside the document: &quot;&lt;document&gt; site&quot;.</extracomment>
        <translation>Exporter le site dans</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="1048"/>
        <source>%1 site</source>
        <translation>site %1</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="1149"/>
        <source>The preview could not be written: no private temporary folder (%1).</source>
        <translation>L&apos;aperçu n&apos;a pas pu être écrit : aucun dossier temporaire privé (%1).</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="1157"/>
        <source>Preparing the preview of &quot;%1&quot;...</source>
        <translation>Préparation de l&apos;aperçu de « %1 »...</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="1206"/>
        <source>The page cannot be shown:</source>
        <translation>La page ne peut pas être affichée :</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="1209"/>
        <source>The preview opened, with problems:</source>
        <translation>L&apos;aperçu s&apos;est ouvert, avec des problèmes :</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="1237"/>
        <source>No browser could be started for %1.</source>
        <translation>Aucun navigateur n&apos;a pu être lancé pour %1.</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="1240"/>
        <source>Preview written to %1</source>
        <translation>Aperçu écrit dans %1</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="1218"/>
        <location filename="../DocumentWindow.cpp" line="1240"/>
        <source>No preview</source>
        <translation>Pas d&apos;aperçu</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="1252"/>
        <source>The site could not be exported</source>
        <translation>Le site n&apos;a pas pu être exporté</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="1253"/>
        <source>The folder %1 could not be created.</source>
        <translation>Le dossier %1 n&apos;a pas pu être créé.</translation>
    </message>
    <message>
        <location filename="../WindowCommand.cpp" line="17"/>
        <source>Tidewell Host</source>
        <translation>Tidewell Host</translation>
    </message>
    <message>
        <location filename="../WindowCommand.cpp" line="26"/>
        <source>The site could not be opened</source>
        <translation>Le site n&apos;a pas pu être ouvert</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="846"/>
        <source>The document changed on disk</source>
        <translation>Le document a changé sur le disque</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="847"/>
        <source>&quot;%1&quot; was changed on disk since this window opened or saved it, by another window or program.</source>
        <translation>« %1 » a été modifié sur le disque depuis que cette fenêtre l&apos;a ouvert ou enregistré, par une autre fenêtre ou un autre programme.</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="852"/>
        <source>Overwrite it with the document shown here, or revert to the file on disk and lose the changes made here?</source>
        <translation>Le remplacer par le document affiché ici, ou revenir au fichier du disque et perdre les modifications faites ici ?</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="854"/>
        <source>Overwrite</source>
        <translation>Remplacer</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="856"/>
        <source>Revert to the File on Disk</source>
        <translation>Revenir au fichier du disque</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="418"/>
        <source>%1 (read-only)[*] - Tidewell Host</source>
        <translation>%1 (lecture seule)[*] - Tidewell Host</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="780"/>
        <source>The document is opened read-only</source>
        <translation>Le document est ouvert en lecture seule</translation>
    </message>
</context>
<context>
    <name>host::ExportPresenter</name>
    <message numerus="yes">
        <location filename="../ExportPresenter.cpp" line="90"/>
        <source>%1 of %n pages exported</source>
        <translation>
            <numerusform>%1 page exportée sur %n</numerusform>
            <numerusform>%1 pages exportées sur %n</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <location filename="../ExportPresenter.cpp" line="156"/>
        <source>%n pages were not exported: the export was cancelled.</source>
        <translation>
            <numerusform>%n page n&apos;a pas été exportée : l&apos;exportation a été annulée.</numerusform>
            <numerusform>%n pages n&apos;ont pas été exportées : l&apos;exportation a été annulée.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <location filename="../ExportPresenter.cpp" line="161"/>
        <source>The export was cancelled. %1 of %n pages were exported into %2.</source>
        <translation>
            <numerusform>L&apos;exportation a été annulée. Pages exportées dans %2 : %1 sur %n.</numerusform>
            <numerusform>L&apos;exportation a été annulée. Pages exportées dans %2 : %1 sur %n.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <location filename="../ExportPresenter.cpp" line="166"/>
        <source>All %n pages were exported into %1.</source>
        <translation>
            <numerusform>La page a été exportée dans %1.</numerusform>
            <numerusform>Les %n pages ont été exportées dans %1.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <location filename="../ExportPresenter.cpp" line="169"/>
        <source>%1 of %n pages were exported into %2. These pages have problems:</source>
        <translation>
            <numerusform>Pages exportées dans %2 : %1 sur %n. Ces pages ont des problèmes :</numerusform>
            <numerusform>Pages exportées dans %2 : %1 sur %n. Ces pages ont des problèmes :</numerusform>
        </translation>
    </message>
    <message>
        <location filename="../ExportPresenter.cpp" line="49"/>
        <source>Exporting</source>
        <translation>Exportation</translation>
    </message>
    <message>
        <location filename="../ExportPresenter.cpp" line="58"/>
        <source>Pages exported</source>
        <translation>Pages exportées</translation>
    </message>
    <message>
        <location filename="../ExportPresenter.cpp" line="66"/>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <location filename="../ExportPresenter.cpp" line="94"/>
        <source>Cancelling...</source>
        <translation>Annulation...</translation>
    </message>
    <message>
        <location filename="../ExportPresenter.cpp" line="95"/>
        <source>Cancelling: waiting for %1</source>
        <translation>Annulation : attente de %1</translation>
    </message>
    <message>
        <location filename="../ExportPresenter.cpp" line="97"/>
        <source>Starting...</source>
        <translation>Démarrage...</translation>
    </message>
    <message>
        <location filename="../ExportPresenter.cpp" line="97"/>
        <source>Sending %1</source>
        <translation>Envoi de %1</translation>
    </message>
    <message numerus="yes">
        <location filename="../ExportPresenter.cpp" line="116"/>
        <source>%1 and %n more</source>
        <translation>
            <numerusform>%1 et %n autre</numerusform>
            <numerusform>%1 et %n autres</numerusform>
        </translation>
    </message>
    <message>
        <location filename="../ExportPresenter.cpp" line="129"/>
        <source>Export finished</source>
        <translation>Exportation terminée</translation>
    </message>
    <message>
        <location filename="../ExportPresenter.cpp" line="138"/>
        <source>Pages with problems</source>
        <translation>Pages avec des problèmes</translation>
    </message>
    <message>
        <location filename="../ExportPresenter.cpp" line="151"/>
        <source>%1 (%2): %3</source>
        <translation>%1 (%2) : %3</translation>
    </message>
    <message>
        <location filename="../ExportPresenter.cpp" line="176"/>
        <source>Open Folder</source>
        <translation>Ouvrir le dossier</translation>
    </message>
    <message>
        <location filename="../ExportPresenter.cpp" line="181"/>
        <source>Close</source>
        <translation>Fermer</translation>
    </message>
    <message>
        <location filename="../ExportPresenter.cpp" line="158"/>
        <source>The export could not start: %1.</source>
        <translation>L&apos;exportation n&apos;a pas pu commencer : %1.</translation>
    </message>
    <message>
        <location filename="../ExportPresenter.cpp" line="173"/>
        <source>Warning: %1.</source>
        <translation>Attention : %1.</translation>
    </message>
</context>
<context>
    <name>host::ExportRun</name>
    <message>
        <location filename="../ExportRun.cpp" line="183"/>
        <source>the extra file %1 does not exist; the page was written without it</source>
        <translation>le fichier annexe %1 n&apos;existe pas ; la page a été écrite sans lui</translation>
    </message>
    <message>
        <location filename="../ExportRun.cpp" line="163"/>
        <source>the page shows no calendar: %1</source>
        <translation>la page n&apos;affiche aucun calendrier : %1</translation>
    </message>
    <message>
        <location filename="../ExportRun.cpp" line="201"/>
        <source>could not write %1: %2</source>
        <translation>%1 n&apos;a pas pu être écrit : %2</translation>
    </message>
    <message>
        <location filename="../ExportRun.cpp" line="222"/>
        <source>the export was given %1 open page(s) for %2 page(s)</source>
        <translation>l&apos;exportation a reçu %1 page(s) ouverte(s) pour %2 page(s)</translation>
    </message>
    <message>
        <location filename="../ExportRun.cpp" line="231"/>
        <source>could not create %1</source>
        <translation>%1 n&apos;a pas pu être créé</translation>
    </message>
    <message>
        <location filename="../ExportRun.cpp" line="259"/>
        <location filename="../ExportRun.cpp" line="333"/>
        <source>the export was cancelled before this page</source>
        <translation>l&apos;exportation a été annulée avant cette page</translation>
    </message>
    <message>
        <location filename="../ExportRun.cpp" line="271"/>
        <source>the page could not be opened</source>
        <translation>la page n&apos;a pas pu être ouverte</translation>
    </message>
    <message>
        <location filename="../ExportRun.cpp" line="191"/>
        <source>could not copy %1 to %2: %3</source>
        <translation>%1 n&apos;a pas pu être copié dans %2 : %3</translation>
    </message>
    <message>
        <location filename="../ExportRun.cpp" line="173"/>
        <source>the previous page was kept; export again once the calendar can be shown</source>
        <translation>la page précédente a été conservée ; exportez à nouveau quand le calendrier pourra être affiché</translation>
    </message>
    <message>
        <location filename="../ExportRun.cpp" line="204"/>
        <source>the previous page was kept</source>
        <translation>la page précédente a été conservée</translation>
    </message>
    <message>
        <location filename="../ExportRun.cpp" line="350"/>
        <source>the exported files could not be synced to disk: %1</source>
        <translation>les fichiers exportés n&apos;ont pas pu être écrits durablement sur le disque : %1</translation>
    </message>
</context>
<context>
    <name>host::FolderChoice</name>
    <message>
        <location filename="../FolderChoice.cpp" line="19"/>
        <source>Export</source>
        <translation>Exporter</translation>
    </message>
</context>
<context>
    <name>host::PageField</name>
    <message>
        <location filename="../PageFields.cpp" line="14"/>
        <source>A title is one line.</source>
        <translation>Un titre tient sur une ligne.</translation>
    </message>
    <message>
        <location filename="../PageFields.cpp" line="17"/>
        <source>A name cannot hold control or text-direction characters.</source>
        <translation>Un nom ne peut pas contenir de caractères de contrôle ou de sens d&apos;écriture.</translation>
    </message>
    <message>
        <location filename="../PageFields.cpp" line="19"/>
        <source>Title</source>
        <translation>Titre</translation>
    </message>
    <message>
        <location filename="../PageFields.cpp" line="19"/>
        <source>Calendar</source>
        <translation>Calendrier</translation>
    </message>
    <message>
        <location filename="../PageFields.cpp" line="21"/>
        <source>File name</source>
        <translation>Nom du fichier</translation>
    </message>
    <message>
        <location filename="../PageFields.cpp" line="22"/>
        <source>calendar.html</source>
        <translation>calendrier.html</translation>
    </message>
    <message>
        <location filename="../PageFields.cpp" line="23"/>
        <source>Folder</source>
        <translation>Dossier</translation>
    </message>
    <message>
        <location filename="../PageFields.cpp" line="24"/>
        <source>events (empty: the site&apos;s root)</source>
        <translation>evenements (vide : la racine du site)</translation>
    </message>
    <message>
        <location filename="../PageFields.cpp" line="25"/>
        <source>Site address</source>
        <translation>Adresse du site</translation>
    </message>
    <message>
        <location filename="../PageFields.cpp" line="26"/>
        <source>https://example.org/</source>
        <translation>https://example.org/</translation>
    </message>
    <message>
        <location filename="../PageFields.cpp" line="27"/>
        <source>Files folder</source>
        <translation>Dossier des fichiers</translation>
    </message>
    <message>
        <location filename="../PageFields.cpp" line="28"/>
        <source>calendar_files</source>
        <translation>calendrier_fichiers</translation>
    </message>
    <message>
        <location filename="../PageFields.cpp" line="67"/>
        <source>A page needs a file name.</source>
        <translation>Une page a besoin d’un nom de fichier.</translation>
    </message>
    <message>
        <location filename="../PageFields.cpp" line="99"/>
        <source>The site address is a full web address, such as https://example.org/.</source>
        <translation>L&apos;adresse du site est une adresse web complète, comme https://example.org/.</translation>
    </message>
    <message>
        <location filename="../PageFields.cpp" line="68"/>
        <source>The file name is one plain name: no &quot;/&quot; inside it, and not &quot;.&quot; or &quot;..&quot;.</source>
        <translation>Le nom du fichier est un simple nom : sans « / » à l’intérieur, et ni « . » ni « .. ».</translation>
    </message>
    <message>
        <location filename="../PageFields.cpp" line="76"/>
        <source>The folder cannot leave the site: it cannot hold a &quot;..&quot; part.</source>
        <translation>Le dossier ne peut pas sortir du site : il ne peut pas contenir de partie « .. ».</translation>
    </message>
    <message>
        <location filename="../PageFields.cpp" line="85"/>
        <source>The files folder is relative to the page: it cannot begin with &quot;/&quot;.</source>
        <translation>Le dossier des fichiers est relatif à la page : il ne peut pas commencer par « / ».</translation>
    </message>
    <message>
        <location filename="../PageFields.cpp" line="87"/>
        <source>The files folder cannot leave the page&apos;s folder: it cannot hold a &quot;..&quot; part.</source>
        <translation>Le dossier des fichiers ne peut pas sortir du dossier de la page : il ne peut pas contenir de partie « .. ».</translation>
    </message>
</context>
<context>
    <name>host::PageListController</name>
    <message>
        <location filename="../PageListController.cpp" line="35"/>
        <source>Untitled page</source>
        <translation>Page sans titre</translation>
    </message>
    <message>
        <location filename="../PageListController.cpp" line="50"/>
        <source>Page %1 of %2, file %3</source>
        <translation>Page %1 sur %2, fichier %3</translation>
    </message>
    <message>
        <location filename="../PageListController.cpp" line="85"/>
        <source>Page %1 of %2</source>
        <translation>Page %1 sur %2</translation>
    </message>
    <message>
        <location filename="../PageListController.cpp" line="243"/>
        <source>The page could not be added</source>
        <translation>La page n&apos;a pas pu être ajoutée</translation>
    </message>
    <message>
        <location filename="../PageListController.cpp" line="243"/>
        <source>The calendar plug-in could not create a page.</source>
        <translation>Le module de calendrier n&apos;a pas pu créer de page.</translation>
    </message>
    <message>
        <location filename="../PageListController.cpp" line="248"/>
        <source>Calendar</source>
        <translation>Calendrier</translation>
    </message>
    <message>
        <location filename="../PageListController.cpp" line="269"/>
        <source>The page could not be duplicated</source>
        <translation>La page n&apos;a pas pu être dupliquée</translation>
    </message>
    <message>
        <location filename="../PageListController.cpp" line="270"/>
        <source>The calendar plug-in could not read the page&apos;s settings.</source>
        <translation>Le module de calendrier n&apos;a pas pu lire les réglages de la page.</translation>
    </message>
    <message>
        <location filename="../PageListController.cpp" line="275"/>
        <source>%1 (copy)</source>
        <translation>%1 (copie)</translation>
    </message>
</context>
<context>
    <name>host::PageLocation</name>
    <message>
        <location filename="../PageLocation.cpp" line="43"/>
        <source>the page&apos;s location %1 holds a &quot;..&quot; part, which could leave the export folder</source>
        <translation>l&apos;emplacement %1 de la page contient une partie « .. », qui pourrait sortir du dossier d&apos;exportation</translation>
    </message>
    <message>
        <location filename="../PageLocation.cpp" line="48"/>
        <source>the page has no file name</source>
        <translation>la page n&apos;a pas de nom de fichier</translation>
    </message>
    <message>
        <location filename="../PageLocation.cpp" line="52"/>
        <source>the page&apos;s name %1 is not a plain file name</source>
        <translation>le nom %1 de la page n&apos;est pas un simple nom de fichier</translation>
    </message>
    <message>
        <location filename="../PageLocation.cpp" line="58"/>
        <source>the page&apos;s files folder %1 must be relative to the page</source>
        <translation>le dossier de fichiers %1 de la page doit être relatif à la page</translation>
    </message>
    <message>
        <location filename="../PageLocation.cpp" line="63"/>
        <source>the page&apos;s files folder %1 holds a &quot;..&quot; part, which could leave the page&apos;s folder</source>
        <translation>le dossier de fichiers %1 de la page contient une partie « .. », qui pourrait sortir du dossier de la page</translation>
    </message>
    <message>
        <location filename="../PageLocation.cpp" line="77"/>
        <source>the name %1 holds a control or text-direction character</source>
        <translation>le nom %1 contient un caractère de contrôle ou de sens d&apos;écriture</translation>
    </message>
</context>
</TS>
