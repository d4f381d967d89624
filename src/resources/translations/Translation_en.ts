<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>ManageThread</name>
    <message>
        <source>huoquyouxi</source>
        <translation>Get game</translation>
    </message>
    <message>
        <source>kaishixiazai</source>
        <translation>Download</translation>
    </message>
    <message>
        <source>dengdaixiazai</source>
        <translation>Waiting</translation>
    </message>
    <message>
        <source>zhengzaixiazai__</source>
        <translation>Downloading </translation>
    </message>
    <message>
        <source>jijiangwancheng</source>
        <translation>Almost done</translation>
    </message>
    <message>
        <source>jijiangkaishi</source>
        <translation>Starting</translation>
    </message>
    <message>
        <source>zhunbeigengxin</source>
        <translation>Update queued</translation>
    </message>
    <message>
        <source>zhunbeianzhuang</source>
        <translation>Ready to install</translation>
    </message>
    <message>
        <source>zhengzaianzhuang</source>
        <translation>Installing</translation>
    </message>
    <message>
        <source>wufaanzhuang</source>
        <translation>Cannot install</translation>
    </message>
    <message>
        <source>xiazaichucuo</source>
        <translation>Download failed</translation>
    </message>
    <message>
        <source>wufabaocunrenwu</source>
        <translation>Cannot save the download</translation>
    </message>
    <message>
        <source>yizanting</source>
        <translation>Paused</translation>
    </message>
    <message>
        <source>qidongyouxi</source>
        <translation>Play</translation>
    </message>
    <message>
        <source>zhengzaiqidong__</source>
        <translation>Starting game</translation>
    </message>
    <message>
        <source>qidongshibai</source>
        <translation>Start failed</translation>
    </message>
    <message>
        <source>kaishijieya__</source>
        <translation>Unpacking</translation>
    </message>
    <message>
        <source>kaishijiaye__</source>
        <translation>Unpacking</translation>
    </message>
    <message>
        <source>jieyazhongqingdengdai</source>
        <translation>Unpacking, please wait</translation>
    </message>
    <message>
        <source>zhengzaiyanzheng__</source>
        <translation>Verifying</translation>
    </message>
    <message>
        <source>jijianganzhuang__</source>
        <translation>Installing soon</translation>
    </message>
    <message>
        <source>jieyashibai</source>
        <translation>Unpacking failed</translation>
    </message>
    <message>
        <source>qingguanbiyouxichongxinjieya</source>
        <translation>Close the game and unpack again</translation>
    </message>
    <message>
        <source>anzhuangshibai</source>
        <translation>Installation failed, please install again</translation>
    </message>
    <message>
        <source>localHasClear</source>
        <translation>Local game data cleared</translation>
    </message>
</context>
<context>
    <name>LoginWait</name>
    <message>
        <source>正在登录</source>
        <translation>Signing in</translation>
    </message>
    <message>
        <source>jiazaitupian__</source>
        <translation>Loading images</translation>
    </message>
</context>
<context>
    <name>TarvoSDKKFWinApp</name>
    <message>
        <source>LoadError</source>
        <translation>Loading failed</translation>
    </message>
    <message>
        <source>cannotconnectserver</source>
        <translation>Cannot connect to the server. Check your network and try again.</translation>
    </message>
    <message>
        <source>diskUsed</source>
        <translation>Your disk is almost full. Please free some space.</translation>
    </message>
    <message>
        <source>selectInstallPath</source>
        <translation>Choose the install folder</translation>
    </message>
</context>
<context>
    <name>LoginDialog</name>
    <message>
        <source>LoginGame</source>
        <translation>Sign in</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>shouquandenglu</source>
        <translation>Authorised sign-in</translation>
    </message>
    <message>
        <source>pathNoGame</source>
        <translation>No game was found in the chosen folder</translation>
    </message>
</context>
</TS>
