<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>AboutMeClass</name>
    <message>
        <source>aboutUs</source>
        <translation>About</translation>
    </message>
    <message>
        <source>appName</source>
        <translation>Game Center</translation>
    </message>
    <message>
        <source>checkVersion</source>
        <translation>Check for updates</translation>
    </message>
    <message>
        <source>toWebsite</source>
        <translation>Website</translation>
    </message>
    <message>
        <source>toPrivacy</source>
        <translation>Privacy</translation>
    </message>
    <message>
        <source>toAgreement</source>
        <translation>Agreement</translation>
    </message>
    <message>
        <source>infoShow</source>
        <translation>Data we collect</translation>
    </message>
    <message>
        <source>shareList</source>
        <translation>Data we share</translation>
    </message>
    <message>
        <source>isLastest</source>
        <translation>You have the latest version</translation>
    </message>
    <message>
        <source>Copyright © All Rights Reserved</source>
        <translation>Copyright © All Rights Reserved</translation>
    </message>
</context>
<context>
    <name>DialogPage</name>
    <message>
        <source>systemConf</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>general</source>
        <translation>General</translation>
    </message>
    <message>
        <source>download</source>
        <translation>Downloads</translation>
    </message>
    <message>
        <source>privacy</source>
        <translation>Privacy</translation>
    </message>
    <message>
        <source>startup</source>
        <translation>Start-up</translation>
    </message>
    <message>
        <source>selfStart</source>
        <translation>Start the game centre when I log in</translation>
    </message>
    <message>
        <source>youxijieshuhoutanchu</source>
        <translation>Show the game centre when a game ends</translation>
    </message>
    <message>
        <source>qidongyouxihou</source>
        <translation>After a game starts</translation>
    </message>
    <message>
        <source>smallSelf</source>
        <translation>Minimise the game centre</translation>
    </message>
    <message>
        <source>keepUI</source>
        <translation>Leave the game centre as it is</translation>
    </message>
    <message>
        <source>browersetting</source>
        <translation>Browser</translation>
    </message>
    <message>
        <source>useCache</source>
        <translation>Use the web cache</translation>
    </message>
    <message>
        <source>preload</source>
        <translation>Preload pages</translation>
    </message>
    <message>
        <source>scrollgl</source>
        <translation>Smooth scrolling</translation>
    </message>
    <message>
        <source>usegl</source>
        <translation>Use hardware acceleration</translation>
    </message>
    <message>
        <source>clickclearCache</source>
        <translation>Clear the web cache and downloaded packages</translation>
    </message>
    <message>
        <source>clearCache</source>
        <translation>Clear cache</translation>
    </message>
    <message>
        <source>downloadsetting</source>
        <translation>Download speed</translation>
    </message>
    <message>
        <source>unlimit</source>
        <translation>No limit</translation>
    </message>
    <message>
        <source>limitRate</source>
        <translation>Limit to</translation>
    </message>
    <message>
        <source>reinstall</source>
        <translation>Clear local game data; games are downloaded again when next started</translation>
    </message>
    <message>
        <source>clearnDownload</source>
        <translation>Clear local data</translation>
    </message>
    <message>
        <source>selectInstallDir</source>
        <translation>Install folder</translation>
    </message>
    <message>
        <source>reselect</source>
        <translation>Change</translation>
    </message>
    <message>
        <source>clearSelected</source>
        <translation>Use default</translation>
    </message>
    <message>
        <source>soundSetting</source>
        <translation>Sound</translation>
    </message>
    <message>
        <source>openSound</source>
        <translation>Play a sound for new messages</translation>
    </message>
    <message>
        <source>closeAction</source>
        <translation>When I close the main window</translation>
    </message>
    <message>
        <source>hideToTask</source>
        <translation>Minimise to the tray</translation>
    </message>
    <message>
        <source>quitApp</source>
        <translation>Quit the game centre</translation>
    </message>
    <message>
        <source>agreement</source>
        <translation>User agreement</translation>
    </message>
    <message>
        <source>privatement</source>
        <translation>Privacy statement</translation>
    </message>
    <message>
        <source>localHasClear</source>
        <translation>Local data cleared</translation>
    </message>
    <message>
        <source>cacheHasClear</source>
        <translation>Cache cleared</translation>
    </message>
    <message>
        <source>openDebugMode</source>
        <translation>Debug mode (keep a log)</translation>
    </message>
    <message>
        <source>selectInstallPath</source>
        <translation>Choose the install folder</translation>
    </message>
    <message>
        <source>pathNoGame</source>
        <translation>No game was found in that folder</translation>
    </message>
    <message>
        <source>已成功删除该安装包</source>
        <translation>The package was deleted</translation>
    </message>
    <message>
        <source>安装包删除失败，请关闭正在使用它的程序后重试</source>
        <translation>The package could not be deleted; close any program using it and try again</translation>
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
    <name>LoginPage</name>
    <message>
        <source>请登录</source>
        <translation>Please sign in</translation>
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
        <translation type="vanished">Unpacking</translation>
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
    <name>PlayGame</name>
    <message>
        <source>开始游戏</source>
        <translation>Play</translation>
    </message>
    <message>
        <source>网页标题</source>
        <translation>Page title</translation>
    </message>
    <message>
        <source>返回</source>
        <translation>Back</translation>
    </message>
    <message>
        <source>前进</source>
        <translation>Forward</translation>
    </message>
    <message>
        <source>刷新</source>
        <translation>Reload</translation>
    </message>
    <message>
        <source>点击关闭声音</source>
        <translation>Mute</translation>
    </message>
    <message>
        <source>点击恢复声音</source>
        <translation>Unmute</translation>
    </message>
    <message>
        <source>手游模式</source>
        <translation>Phone format</translation>
    </message>
    <message>
        <source>使用浏览器打开游戏</source>
        <translation>Open in the browser</translation>
    </message>
    <message>
        <source>全屏模式</source>
        <translation>Full screen</translation>
    </message>
    <message>
        <source>最小化</source>
        <translation>Minimise</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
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
    <message>
        <source>systemConf</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>changeAccount</source>
        <translation>Switch account</translation>
    </message>
    <message>
        <source>openSound</source>
        <translation>Turn sound on</translation>
    </message>
    <message>
        <source>closeSound</source>
        <translation>Turn sound off</translation>
    </message>
    <message>
        <source>exit</source>
        <translation>Quit</translation>
    </message>
</context>
</TS>
