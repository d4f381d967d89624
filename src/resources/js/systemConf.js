/*
 * The settings page. The client shows its settings with setSystemConf() and saves what the page sends with
 * "saveSystemConf"; every click on a control saves the whole settings object 50 ms later.
 */
(function () {
    var SAVE_DELAY_MS = 50;
    var BUSY_LIMIT_MS = 10 * 60 * 1000;
    // Keys that older settings files lack; their controls start switched on.
    var ON_WHEN_MISSING = ['useCache', 'usePreload', 'useScrollAmta'];

    var productId = '';
    var startcmd = '';
    var installPath = '';
    var saveTimer = 0;
    var busyIndex = null;
    var busyTimer = 0;

    App.titlebar(1);

    function text(key, fallback) {
        var shown = $('.lang_' + key).first().text();
        return shown || fallback;
    }

    function setRadio(name, value) {
        $('input[name="' + name + '"][value="' + value + '"]').prop('checked', true);
    }

    function radioValue(name, fallback) {
        var value = $('input[name="' + name + '"]:checked').val();
        return value === undefined ? fallback : String(value);
    }

    function showInstallPath(path) {
        installPath = path || '';
        $('#userSelectInstallPath').val(installPath).attr('title', installPath);
    }

    App.onSystemConf = function (conf) {
        $('input.save[type=checkbox]').each(function () {
            var key = $(this).data('key');
            var value = conf[key];
            if (value === undefined && ON_WHEN_MISSING.indexOf(key) >= 0)
                value = '1';
            this.checked = value === '1';
        });
        setRadio('laucherAppAfter', conf.laucherAppAfter === '1' ? '1' : '2');
        setRadio('downloadLimit', conf.downloadLimit === '1' ? '1' : '0');
        setRadio('closeAction', conf.closeAction === '1' ? '1' : '2');
        $('#downloadLimitRate').val(conf.downloadLimitRate || '');
        var path = '';
        try {
            path = conf.userSelectInstallPath ? App.decode(conf.userSelectInstallPath) : '';
        } catch (e) {
            console.warn('install folder is not base64');
        }
        showInstallPath(path);
        $('#agreementLink').attr('data-url', conf.agreement || '');
        $('#privacyLink').attr('data-url', conf.privateUrl || '');
        $('#licenseLink').attr('data-url', conf.licenseUrl || '').prop('hidden', !conf.licenseUrl);
    };

    // The whole object each time: one member per check box and field, then the three radio pairs.
    function collect() {
        var conf = {};
        $('input.save[type=checkbox]').each(function () {
            conf[$(this).data('key')] = this.checked ? '1' : '0';
        });
        conf.downloadLimitRate = String($('#downloadLimitRate').val() || '');
        // Stored as base64 of the folder's UTF-8 bytes, as the client keeps it.
        conf.userSelectInstallPath = installPath ? App.encode(installPath) : '';
        conf.closeAction = radioValue('closeAction', '2');
        conf.laucherAppAfter = radioValue('laucherAppAfter', '2');
        conf.downloadLimit = radioValue('downloadLimit', '0');
        return conf;
    }

    function saveSoon() {
        clearTimeout(saveTimer);
        saveTimer = setTimeout(function () {
            saveSystemConf(collect());
        }, SAVE_DELAY_MS);
    }

    function showBusy() {
        closeBusy();
        busyIndex = window.layer ? layer.load(1, { shade: [0.2, '#000'] }) : null;
        busyTimer = setTimeout(closeBusy, BUSY_LIMIT_MS);
    }

    function closeBusy() {
        clearTimeout(busyTimer);
        if (busyIndex !== null && window.layer)
            layer.close(busyIndex);
        busyIndex = null;
    }

    function clearGameData() {
        showBusy();
        doAction('clearGameData', { productId: productId });
    }

    $(document).on('click', 'input[type=checkbox], input[type=radio]', saveSoon);
    $('#downloadLimitRate').on('change', function () {
        var value = String($(this).val() || '').replace(/[^0-9]/g, '');
        $(this).val(value);
        if (value)
            setRadio('downloadLimit', '1');
        saveSoon();
    });

    $('#autoLauch').on('click', function () {
        doAction('changeAutoLauch', { status: this.checked ? 1 : 0 });
    });
    $('#deviceJiasu').on('click', function () {
        showMessage('此项变更将在下次启动时生效');
    });
    $('#clearCache').on('click', function () {
        doAction('clearCache', {});
        showMessage(text('cacheHasClear', '缓存已清理'), 1);
    });
    $('#clearGameData').on('click', clearGameData);
    $('#reselect').on('click', function () {
        doAction('selectInstallPath', startcmd ? { startcmd: startcmd, productId: productId } : {});
    });
    $('#clearSelected').on('click', function () {
        if (installPath)
            clearGameData();
        showInstallPath('');
        saveSoon();
    });
    $('#aboutLink').on('click', function () {
        doAction('openAboutme', {});
    });

    // Tabs scroll the list to their section; scrolling marks the section in view. The last section is at least
    // as tall as the list, so that its tab can bring it to the top.
    var list = $('#list');
    function fitLastSection() {
        list.children('section').last().css('min-height', list[0].clientHeight + 'px');
    }
    $(window).on('resize', fitLastSection);
    fitLastSection();
    $('#nav').on('click', '.nav-item', function () {
        fitLastSection();
        var section = $('#' + $(this).data('section'));
        list.stop().animate({ scrollTop: section.position().top + list.scrollTop() - 4 }, 250);
    });
    list.on('scroll', function () {
        var current = 'general';
        var top = list.scrollTop();
        list.children('section').each(function () {
            if (this.offsetTop - 40 <= top)
                current = this.id;
        });
        if (top + list.innerHeight() >= list[0].scrollHeight - 2)
            current = list.children('section').last().attr('id');
        $('#nav .nav-item').removeClass('active').filter('[data-section="' + current + '"]').addClass('active');
    });

    // Page functions the client calls.
    window.setProductId = function (id, cmd) {
        productId = String(id || '');
        startcmd = String(cmd || '');
        $('#licenseLink').prop('hidden', !$('#licenseLink').attr('data-url'));
        fitLastSection();
    };
    window.setLanguage = function (text) {
        App.applyLanguage(App.decodeJson(text, {}));
    };
    window.setUserSelect = function (dir) {
        showInstallPath(String(dir || ''));
    };
    window.setUseSound = function (status) {
        $('#useSound').prop('checked', String(status) === '1');
        saveSoon();
    };
    window.clearLocalDataSuccess = function () {
        closeBusy();
        showMessage(text('localHasClear', '本地数据已清除'), 1);
    };
})();
