<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>QObject</name>
    <message>
        <source>kaishixiazai</source>
        <translation>Start download</translation>
    </message>
    <message>
        <source>dengdaixiazai</source>
        <translation>Waiting</translation>
    </message>
    <message>
        <source>qidongyouxi</source>
        <translation>Play</translation>
    </message>
</context>
</TS>
