<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>QObject</name>
    <message>
        <source>kaishixiazai</source>
        <translation>开始下载</translation>
    </message>
    <message>
        <source>dengdaixiazai</source>
        <translation>等待下载</translation>
    </message>
    <message>
        <source>qidongyouxi</source>
        <translation>启动游戏</translation>
    </message>
</context>
</TS>
