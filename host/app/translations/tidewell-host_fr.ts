<?xml version='1.0' encoding='utf-8'?>
<TS version="2.1" language="fr_FR">
<context>
    <name>host::DocumentWindow</name>
    <message>
        <source>&amp;New</source>
        <translation>&amp;Nouveau</translation>
    </message>
    <message>
        <source>&amp;Open...</source>
        <translation>&amp;Ouvrir...</translation>
    </message>
    <message>
        <source>&amp;Save</source>
        <translation>&amp;Enregistrer</translation>
    </message>
    <message>
        <source>Save &amp;As...</source>
        <translation>Enregistrer &amp;sous...</translation>
    </message>
    <message>
        <source>&amp;Revert to Saved</source>
        <translation>&amp;Revenir à la version enregistrée</translation>
    </message>
    <message>
        <source>&amp;Preview Page</source>
        <translation>&amp;Aperçu de la page</translation>
    </message>
    <message>
        <source>&amp;Export...</source>
        <translation>E&amp;xporter...</translation>
    </message>
    <message>
        <source>&amp;Close</source>
        <translation>&amp;Fermer</translation>
    </message>
    <message>
        <source>&amp;Quit</source>
        <translation>&amp;Quitter</translation>
    </message>
    <message>
        <source>&amp;Add Calendar Page</source>
        <translation>&amp;Ajouter une page de calendrier</translation>
    </message>
    <message>
        <source>&amp;Duplicate Page</source>
        <translation>&amp;Dupliquer la page</translation>
    </message>
    <message>
        <source>&amp;Remove Page</source>
        <translation>&amp;Supprimer la page</translation>
    </message>
    <message>
        <source>Move Page &amp;Up</source>
        <translation>&amp;Monter la page</translation>
    </message>
    <message>
        <source>Move Page Do&amp;wn</source>
        <translation>Des&amp;cendre la page</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Fichier</translation>
    </message>
    <message>
        <source>&amp;Page</source>
        <translation>&amp;Page</translation>
    </message>
    <message>
        <source>Open &amp;Recent</source>
        <translation>Ouvrir un document &amp;récent</translation>
    </message>
    <message>
        <source>Pa&amp;ges</source>
        <translation>Pa&amp;ges</translation>
    </message>
    <message>
        <source>Pages</source>
        <translation>Pages</translation>
    </message>
    <message>
        <source>The site's calendar pages, in the site's order</source>
        <translation>Les pages de calendrier du site, dans l'ordre du site</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>Ajouter</translation>
    </message>
    <message>
        <source>Duplicate</source>
        <translation>Dupliquer</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Supprimer</translation>
    </message>
    <message>
        <source>Up</source>
        <translation>Monter</translation>
    </message>
    <message>
        <source>Down</source>
        <translation>Descendre</translation>
    </message>
    <message>
        <source>Add calendar page</source>
        <translation>Ajouter une page de calendrier</translation>
    </message>
    <message>
        <source>Duplicate page</source>
        <translation>Dupliquer la page</translation>
    </message>
    <message>
        <source>Remove page</source>
        <translation>Supprimer la page</translation>
    </message>
    <message>
        <source>Move page up</source>
        <translation>Monter la page</translation>
    </message>
    <message>
        <source>Move page down</source>
        <translation>Descendre la page</translation>
    </message>
    <message>
        <source>This site has no calendar page yet. Add one, then choose its calendar and how it looks; Export writes the site's pages into a folder.</source>
        <translation>Ce site n'a pas encore de page de calendrier. Ajoutez-en une, puis choisissez son calendrier et son apparence ; Exporter écrit les pages du site dans un dossier.</translation>
    </message>
    <message>
        <source>%1: problem</source>
        <translation>%1 : problème</translation>
    </message>
    <message>
        <source>Shared by every page of the site</source>
        <translation>Commune à toutes les pages du site</translation>
    </message>
    <message>
        <source>Untitled</source>
        <translation>Sans titre</translation>
    </message>
    <message>
        <source>%1[*] - Tidewell Host</source>
        <translation>%1[*] - Tidewell Host</translation>
    </message>
    <message>
        <source>Untitled page</source>
        <translation>Page sans titre</translation>
    </message>
    <message>
        <source>Page %1 of %2, file %3</source>
        <translation>Page %1 sur %2, fichier %3</translation>
    </message>
    <message>
        <source>Page %1 of %2</source>
        <translation>Page %1 sur %2</translation>
    </message>
    <message>
        <source>The page could not be added</source>
        <translation>La page n'a pas pu être ajoutée</translation>
    </message>
    <message>
        <source>The calendar plug-in could not create a page.</source>
        <translation>Le module de calendrier n'a pas pu créer de page.</translation>
    </message>
    <message>
        <source>Calendar</source>
        <translation>Calendrier</translation>
    </message>
    <message>
        <source>The page could not be duplicated</source>
        <translation>La page n'a pas pu être dupliquée</translation>
    </message>
    <message>
        <source>The calendar plug-in could not read the page's settings.</source>
        <translation>Le module de calendrier n'a pas pu lire les réglages de la page.</translation>
    </message>
    <message>
        <source>%1 (copy)</source>
        <translation>%1 (copie)</translation>
    </message>
    <message>
        <source>A page of %1 could not be opened.</source>
        <translation>Une page de %1 n'a pas pu être ouverte.</translation>
    </message>
    <message>
        <source>The document could not be opened</source>
        <translation>Le document n'a pas pu être ouvert</translation>
    </message>
    <message>
        <source>The document could not be saved</source>
        <translation>Le document n'a pas pu être enregistré</translation>
    </message>
    <message>
        <source>%1 was not saved: %2</source>
        <translation>%1 n'a pas été enregistré : %2</translation>
    </message>
    <message>
        <source>Saved %1</source>
        <translation>%1 enregistré</translation>
    </message>
    <message>
        <source>The document could not be reverted</source>
        <translation>Le document n'a pas pu revenir à la version enregistrée</translation>
    </message>
    <message>
        <source>Reverted to the saved %1</source>
        <translation>Retour à la version enregistrée de %1</translation>
    </message>
    <message>
        <source>Save changes?</source>
        <translation>Enregistrer les modifications ?</translation>
    </message>
    <message>
        <source>Do you want to save the changes made to "%1"?</source>
        <translation>Voulez-vous enregistrer les modifications apportées à « %1 » ?</translation>
    </message>
    <message>
        <source>Your changes will be lost if you don't save them.</source>
        <translation>Vos modifications seront perdues si vous ne les enregistrez pas.</translation>
    </message>
    <message>
        <source>No recent documents</source>
        <translation>Aucun document récent</translation>
    </message>
    <message>
        <source>Clear Menu</source>
        <translation>Effacer le menu</translation>
    </message>
    <message>
        <source>Site documents (*.plist);;All files (*)</source>
        <translation>Documents de site (*.plist);;Tous les fichiers (*)</translation>
    </message>
    <message>
        <source>Open Site Document</source>
        <translation>Ouvrir un document de site</translation>
    </message>
    <message>
        <source>Save Site Document</source>
        <translation>Enregistrer le document de site</translation>
    </message>
    <message>
        <source>Export the Site into</source>
        <translation>Exporter le site dans</translation>
    </message>
    <message>
        <source>The preview could not be written: no private temporary folder (%1).</source>
        <translation>L'aperçu n'a pas pu être écrit : aucun dossier temporaire privé (%1).</translation>
    </message>
    <message>
        <source>Preparing the preview of "%1"...</source>
        <translation>Préparation de l'aperçu de « %1 »...</translation>
    </message>
    <message>
        <source>The page cannot be shown:</source>
        <translation>La page ne peut pas être affichée :</translation>
    </message>
    <message>
        <source>The preview opened, with problems:</source>
        <translation>L'aperçu s'est ouvert, avec des problèmes :</translation>
    </message>
    <message>
        <source>No browser could be started for %1.</source>
        <translation>Aucun navigateur n'a pu être lancé pour %1.</translation>
    </message>
    <message>
        <source>Preview written to %1</source>
        <translation>Aperçu écrit dans %1</translation>
    </message>
    <message>
        <source>No preview</source>
        <translation>Pas d'aperçu</translation>
    </message>
    <message>
        <source>The site could not be exported</source>
        <translation>Le site n'a pas pu être exporté</translation>
    </message>
    <message>
        <source>The folder %1 could not be created.</source>
        <translation>Le dossier %1 n'a pas pu être créé.</translation>
    </message>
    <message>
        <source>Exporting</source>
        <translation>Exportation</translation>
    </message>
    <message>
        <source>Pages exported</source>
        <translation>Pages exportées</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <source>%1 of %2 pages exported</source>
        <translation>Pages exportées : %1 sur %2</translation>
    </message>
    <message>
        <source>Cancelling...</source>
        <translation>Annulation...</translation>
    </message>
    <message>
        <source>Cancelling: waiting for %1</source>
        <translation>Annulation : attente de %1</translation>
    </message>
    <message>
        <source>Starting...</source>
        <translation>Démarrage...</translation>
    </message>
    <message>
        <source>Sending %1</source>
        <translation>Envoi de %1</translation>
    </message>
    <message>
        <source>Export finished</source>
        <translation>Exportation terminée</translation>
    </message>
    <message>
        <source>Pages with problems</source>
        <translation>Pages avec des problèmes</translation>
    </message>
    <message>
        <source>%1: not exported, the export was cancelled</source>
        <translation>%1 : non exportée, l'exportation a été annulée</translation>
    </message>
    <message>
        <source>%1 (%2): %3</source>
        <translation>%1 (%2) : %3</translation>
    </message>
    <message>
        <source>The export was cancelled. %1 of %2 pages were exported into %3.</source>
        <translation>L'exportation a été annulée. Pages exportées dans %3 : %1 sur %2.</translation>
    </message>
    <message>
        <source>All %1 pages were exported into %2.</source>
        <translation>Les %1 pages ont été exportées dans %2.</translation>
    </message>
    <message>
        <source>%1 of %2 pages were exported into %3. These pages have problems:</source>
        <translation>Pages exportées dans %3 : %1 sur %2. Ces pages ont des problèmes :</translation>
    </message>
    <message>
        <source>Open Folder</source>
        <translation>Ouvrir le dossier</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Fermer</translation>
    </message>
    <message>
        <source>Tidewell Host</source>
        <translation>Tidewell Host</translation>
    </message>
    <message>
        <source>The site could not be opened</source>
        <translation>Le site n'a pas pu être ouvert</translation>
    </message>
    <message>
        <source>The export could not start: %1.</source>
        <translation>L'exportation n'a pas pu commencer : %1.</translation>
    </message>
</context>
<context>
    <name>host::PageField</name>
    <message>
        <source>A title is one line.</source>
        <translation>Un titre tient sur une ligne.</translation>
    </message>
    <message>
        <source>Title</source>
        <translation>Titre</translation>
    </message>
    <message>
        <source>Calendar</source>
        <translation>Calendrier</translation>
    </message>
    <message>
        <source>File name</source>
        <translation>Nom du fichier</translation>
    </message>
    <message>
        <source>calendar.html</source>
        <translation>calendrier.html</translation>
    </message>
    <message>
        <source>Folder</source>
        <translation>Dossier</translation>
    </message>
    <message>
        <source>events (empty: the site's root)</source>
        <translation>evenements (vide : la racine du site)</translation>
    </message>
    <message>
        <source>Site address</source>
        <translation>Adresse du site</translation>
    </message>
    <message>
        <source>https://example.org/</source>
        <translation>https://example.org/</translation>
    </message>
    <message>
        <source>Files folder</source>
        <translation>Dossier des fichiers</translation>
    </message>
    <message>
        <source>calendar_files</source>
        <translation>calendrier_fichiers</translation>
    </message>
    <message>
        <source>A page needs a file name.</source>
        <translation>Une page a besoin d’un nom de fichier.</translation>
    </message>
    <message>
        <source>The site address is a full web address, such as https://example.org/.</source>
        <translation>L'adresse du site est une adresse web complète, comme https://example.org/.</translation>
    </message>
    <message>
        <source>The file name is one plain name: no "/" inside it, and not "." or "..".</source>
        <translation>Le nom du fichier est un simple nom : sans « / » à l’intérieur, et ni « . » ni « .. ».</translation>
    </message>
    <message>
        <source>The folder cannot leave the site: it cannot hold a ".." part.</source>
        <translation>Le dossier ne peut pas sortir du site : il ne peut pas contenir de partie « .. ».</translation>
    </message>
    <message>
        <source>The files folder is relative to the page: it cannot begin with "/".</source>
        <translation>Le dossier des fichiers est relatif à la page : il ne peut pas commencer par « / ».</translation>
    </message>
    <message>
        <source>The files folder cannot leave the page's folder: it cannot hold a ".." part.</source>
        <translation>Le dossier des fichiers ne peut pas sortir du dossier de la page : il ne peut pas contenir de partie « .. ».</translation>
    </message>
</context>
</TS>