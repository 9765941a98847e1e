<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>host::ExportPresenter</name>
    <message numerus="yes">
        <source>%1 of %n pages exported</source>
        <translation>
            <numerusform>%1 of %n page exported</numerusform>
            <numerusform>%1 of %n pages exported</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n pages were not exported: the export was cancelled.</source>
        <translation>
            <numerusform>%n page was not exported: the export was cancelled.</numerusform>
            <numerusform>%n pages were not exported: the export was cancelled.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>The export was cancelled. %1 of %n pages were exported into %2.</source>
        <translation>
            <numerusform>The export was cancelled. %1 of %n page was exported into %2.</numerusform>
            <numerusform>The export was cancelled. %1 of %n pages were exported into %2.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>All %n pages were exported into %1.</source>
        <translation>
            <numerusform>The page was exported into %1.</numerusform>
            <numerusform>All %n pages were exported into %1.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 of %n pages were exported into %2. These pages have problems:</source>
        <translation>
            <numerusform>%1 of %n page was exported into %2. This page has problems:</numerusform>
            <numerusform>%1 of %n pages were exported into %2. These pages have problems:</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 and %n more</source>
        <translation>
            <numerusform>%1 and %n more</numerusform>
            <numerusform>%1 and %n more</numerusform>
        </translation>
    </message>
</context>
</TS>
