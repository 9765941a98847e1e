<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_FR">
<context>
    <name>host::DocumentWindow</name>
    <message>
        <location filename="../DocumentWindow.cpp" line="290"/>
        <source>&amp;New</source>
        <translation>&amp;Nouveau</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="292"/>
        <source>&amp;Open...</source>
        <translation>&amp;Ouvrir...</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="294"/>
        <source>&amp;Save</source>
        <translation>&amp;Enregistrer</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="296"/>
        <source>Save &amp;As...</source>
        <translation>Enregistrer &amp;sous...</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="298"/>
        <source>&amp;Revert to Saved</source>
        <translation>&amp;Revenir à la version enregistrée</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="300"/>
        <source>&amp;Preview Page</source>
        <translation>&amp;Aperçu de la page</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="302"/>
        <source>&amp;Export...</source>
        <translation>E&amp;xporter...</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="304"/>
        <source>&amp;Close</source>
        <translation>&amp;Fermer</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="306"/>
        <source>&amp;Quit</source>
        <translation>&amp;Quitter</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="308"/>
        <source>&amp;Add Calendar Page</source>
        <translation>&amp;Ajouter une page de calendrier</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="310"/>
        <source>&amp;Duplicate Page</source>
        <translation>&amp;Dupliquer la page</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="312"/>
        <source>&amp;Remove Page</source>
        <translation>&amp;Supprimer la page</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="314"/>
        <source>Move Page &amp;Up</source>
        <translation>&amp;Monter la page</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="316"/>
        <source>Move Page Do&amp;wn</source>
        <translation>Des&amp;cendre la page</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="326"/>
        <source>&amp;File</source>
        <translation>&amp;Fichier</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="327"/>
        <source>&amp;Page</source>
        <translation>&amp;Page</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="328"/>
        <source>Open &amp;Recent</source>
        <translation>Ouvrir un document &amp;récent</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="335"/>
        <source>Pa&amp;ges</source>
        <translation>Pa&amp;ges</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="336"/>
        <source>Pages</source>
        <translation>Pages</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="337"/>
        <source>The site&apos;s calendar pages, in the site&apos;s order</source>
        <translation>Les pages de calendrier du site, dans l&apos;ordre du site</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="338"/>
        <source>Add</source>
        <translation>Ajouter</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="338"/>
        <source>Duplicate</source>
        <translation>Dupliquer</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="338"/>
        <source>Remove</source>
        <translation>Supprimer</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="338"/>
        <source>Up</source>
        <translation>Monter</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="338"/>
        <source>Down</source>
        <translation>Descendre</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="339"/>
        <location filename="../DocumentWindow.cpp" line="348"/>
        <location filename="../DocumentWindow.cpp" line="349"/>
        <source>Add calendar page</source>
        <translation>Ajouter une page de calendrier</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="339"/>
        <source>Duplicate page</source>
        <translation>Dupliquer la page</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="339"/>
        <source>Remove page</source>
        <translation>Supprimer la page</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="340"/>
        <source>Move page up</source>
        <translation>Monter la page</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="340"/>
        <source>Move page down</source>
        <translation>Descendre la page</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="346"/>
        <source>This site has no calendar page yet. Add one, then choose its calendar and how it looks; Export writes the site&apos;s pages into a folder.</source>
        <translation>Ce site n&apos;a pas encore de page de calendrier. Ajoutez-en une, puis choisissez son calendrier et son apparence ; Exporter écrit les pages du site dans un dossier.</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="357"/>
        <source>%1: problem</source>
        <translation>%1 : problème</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="359"/>
        <source>Shared by every page of the site</source>
        <translation>Commune à toutes les pages du site</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="388"/>
        <location filename="../DocumentWindow.cpp" line="839"/>
        <location filename="../DocumentWindow.cpp" line="927"/>
        <source>Untitled</source>
        <translation>Sans titre</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="389"/>
        <source>%1[*] - Tidewell Host</source>
        <translation>%1[*] - Tidewell Host</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="437"/>
        <source>Untitled page</source>
        <translation>Page sans titre</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="451"/>
        <source>Page %1 of %2, file %3</source>
        <translation>Page %1 sur %2, fichier %3</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="485"/>
        <source>Page %1 of %2</source>
        <translation>Page %1 sur %2</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="630"/>
        <source>The page could not be added</source>
        <translation>La page n&apos;a pas pu être ajoutée</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="631"/>
        <source>The calendar plug-in could not create a page.</source>
        <translation>Le module de calendrier n&apos;a pas pu créer de page.</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="636"/>
        <source>Calendar</source>
        <translation>Calendrier</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="656"/>
        <source>The page could not be duplicated</source>
        <translation>La page n&apos;a pas pu être dupliquée</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="657"/>
        <source>The calendar plug-in could not read the page&apos;s settings.</source>
        <translation>Le module de calendrier n&apos;a pas pu lire les réglages de la page.</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="662"/>
        <source>%1 (copy)</source>
        <translation>%1 (copie)</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="715"/>
        <source>A page of %1 could not be opened.</source>
        <translation>Une page de %1 n&apos;a pas pu être ouverte.</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="765"/>
        <source>The document could not be opened</source>
        <translation>Le document n&apos;a pas pu être ouvert</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="779"/>
        <source>The document could not be saved</source>
        <translation>Le document n&apos;a pas pu être enregistré</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="780"/>
        <source>%1 was not saved: %2</source>
        <translation>%1 n&apos;a pas été enregistré : %2</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="788"/>
        <source>Saved %1</source>
        <translation>%1 enregistré</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="819"/>
        <source>The document could not be reverted</source>
        <translation>Le document n&apos;a pas pu revenir à la version enregistrée</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="826"/>
        <source>Reverted to the saved %1</source>
        <translation>Retour à la version enregistrée de %1</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="840"/>
        <source>Save changes?</source>
        <translation>Enregistrer les modifications ?</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="841"/>
        <source>Do you want to save the changes made to &quot;%1&quot;?</source>
        <translation>Voulez-vous enregistrer les modifications apportées à « %1 » ?</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="843"/>
        <source>Your changes will be lost if you don&apos;t save them.</source>
        <translation>Vos modifications seront perdues si vous ne les enregistrez pas.</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="904"/>
        <source>No recent documents</source>
        <translation>Aucun document récent</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="907"/>
        <source>Clear Menu</source>
        <translation>Effacer le menu</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="920"/>
        <source>Site documents (*.plist);;All files (*)</source>
        <translation>Documents de site (*.plist);;Tous les fichiers (*)</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="923"/>
        <source>Open Site Document</source>
        <translation>Ouvrir un document de site</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="926"/>
        <source>Save Site Document</source>
        <translation>Enregistrer le document de site</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="930"/>
        <source>Export the Site into</source>
        <translation>Exporter le site dans</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="1021"/>
        <source>The preview could not be written: no private temporary folder (%1).</source>
        <translation>L&apos;aperçu n&apos;a pas pu être écrit : aucun dossier temporaire privé (%1).</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="1029"/>
        <source>Preparing the preview of &quot;%1&quot;...</source>
        <translation>Préparation de l&apos;aperçu de « %1 »...</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="1041"/>
        <source>The page cannot be shown:</source>
        <translation>La page ne peut pas être affichée :</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="1043"/>
        <source>The preview opened, with problems:</source>
        <translation>L&apos;aperçu s&apos;est ouvert, avec des problèmes :</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="1047"/>
        <source>No browser could be started for %1.</source>
        <translation>Aucun navigateur n&apos;a pu être lancé pour %1.</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="1050"/>
        <source>Preview written to %1</source>
        <translation>Aperçu écrit dans %1</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="1050"/>
        <source>No preview</source>
        <translation>Pas d&apos;aperçu</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="1062"/>
        <source>The site could not be exported</source>
        <translation>Le site n&apos;a pas pu être exporté</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="1063"/>
        <source>The folder %1 could not be created.</source>
        <translation>Le dossier %1 n&apos;a pas pu être créé.</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="1076"/>
        <source>Exporting</source>
        <translation>Exportation</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="1085"/>
        <source>Pages exported</source>
        <translation>Pages exportées</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="1093"/>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="1117"/>
        <source>%1 of %2 pages exported</source>
        <translation>Pages exportées : %1 sur %2</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="1124"/>
        <source>Cancelling...</source>
        <translation>Annulation...</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="1125"/>
        <source>Cancelling: waiting for %1</source>
        <translation>Annulation : attente de %1</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="1128"/>
        <source>Starting...</source>
        <translation>Démarrage...</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="1128"/>
        <source>Sending %1</source>
        <translation>Envoi de %1</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="1141"/>
        <source>Export finished</source>
        <translation>Exportation terminée</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="1150"/>
        <source>Pages with problems</source>
        <translation>Pages avec des problèmes</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="1155"/>
        <source>%1: not exported, the export was cancelled</source>
        <translation>%1 : non exportée, l&apos;exportation a été annulée</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="1163"/>
        <source>%1 (%2): %3</source>
        <translation>%1 (%2) : %3</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="1169"/>
        <source>The export was cancelled. %1 of %2 pages were exported into %3.</source>
        <translation>L&apos;exportation a été annulée. Pages exportées dans %3 : %1 sur %2.</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="1174"/>
        <source>All %1 pages were exported into %2.</source>
        <translation>Les %1 pages ont été exportées dans %2.</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="1176"/>
        <source>%1 of %2 pages were exported into %3. These pages have problems:</source>
        <translation>Pages exportées dans %3 : %1 sur %2. Ces pages ont des problèmes :</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="1182"/>
        <source>Open Folder</source>
        <translation>Ouvrir le dossier</translation>
    </message>
    <message>
        <location filename="../DocumentWindow.cpp" line="1185"/>
        <source>Close</source>
        <translation>Fermer</translation>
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
        <location filename="../DocumentWindow.cpp" line="1167"/>
        <source>The export could not start: %1.</source>
        <translation>L&apos;exportation n&apos;a pas pu commencer : %1.</translation>
    </message>
</context>
<context>
    <name>host::ExportRun</name>
    <message>
        <location filename="../ExportRun.cpp" line="129"/>
        <source>could not create the folder %1</source>
        <translation>le dossier %1 n&apos;a pas pu être créé</translation>
    </message>
    <message>
        <location filename="../ExportRun.cpp" line="137"/>
        <source>could not create the files folder %1</source>
        <translation>le dossier de fichiers %1 n&apos;a pas pu être créé</translation>
    </message>
    <message>
        <location filename="../ExportRun.cpp" line="142"/>
        <source>the extra file %1 does not exist; the page was written without it</source>
        <translation>le fichier annexe %1 n&apos;existe pas ; la page a été écrite sans lui</translation>
    </message>
    <message>
        <location filename="../ExportRun.cpp" line="148"/>
        <source>could not copy %1 to %2</source>
        <translation>%1 n&apos;a pas pu être copié dans %2</translation>
    </message>
    <message>
        <location filename="../ExportRun.cpp" line="155"/>
        <source>the page shows no calendar: %1</source>
        <translation>la page n&apos;affiche aucun calendrier : %1</translation>
    </message>
    <message>
        <location filename="../ExportRun.cpp" line="162"/>
        <source>could not write %1: %2</source>
        <translation>%1 n&apos;a pas pu être écrit : %2</translation>
    </message>
    <message>
        <location filename="../ExportRun.cpp" line="180"/>
        <source>the export was given %1 open page(s) for %2 page(s)</source>
        <translation>l&apos;exportation a reçu %1 page(s) ouverte(s) pour %2 page(s)</translation>
    </message>
    <message>
        <location filename="../ExportRun.cpp" line="187"/>
        <source>could not create %1</source>
        <translation>%1 n&apos;a pas pu être créé</translation>
    </message>
    <message>
        <location filename="../ExportRun.cpp" line="215"/>
        <location filename="../ExportRun.cpp" line="286"/>
        <source>the export was cancelled before this page</source>
        <translation>l&apos;exportation a été annulée avant cette page</translation>
    </message>
    <message>
        <location filename="../ExportRun.cpp" line="225"/>
        <source>the page could not be opened</source>
        <translation>la page n&apos;a pas pu être ouverte</translation>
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
    <name>host::PageLocation</name>
    <message>
        <location filename="../PageLocation.cpp" line="44"/>
        <source>the page&apos;s location %1 holds a &quot;..&quot; part, which could leave the export folder</source>
        <translation>l&apos;emplacement %1 de la page contient une partie « .. », qui pourrait sortir du dossier d&apos;exportation</translation>
    </message>
    <message>
        <location filename="../PageLocation.cpp" line="47"/>
        <source>the page has no file name</source>
        <translation>la page n&apos;a pas de nom de fichier</translation>
    </message>
    <message>
        <location filename="../PageLocation.cpp" line="50"/>
        <source>the page&apos;s name %1 is not a plain file name</source>
        <translation>le nom %1 de la page n&apos;est pas un simple nom de fichier</translation>
    </message>
    <message>
        <location filename="../PageLocation.cpp" line="54"/>
        <source>the page&apos;s files folder %1 must be relative to the page</source>
        <translation>le dossier de fichiers %1 de la page doit être relatif à la page</translation>
    </message>
    <message>
        <location filename="../PageLocation.cpp" line="58"/>
        <source>the page&apos;s files folder %1 holds a &quot;..&quot; part, which could leave the page&apos;s folder</source>
        <translation>le dossier de fichiers %1 de la page contient une partie « .. », qui pourrait sortir du dossier de la page</translation>
    </message>
</context>
</TS>
