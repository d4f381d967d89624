/*
 * Storefront main page.
 *
 * The game centre client shows this page in its main window. After every load it injects doAction() and
 * starts the web channel, which calls pageInit(); from then on it drives the page by calling the global
 * functions defined at the bottom of this file, with every argument as quoted text. The page talks back only
 * through doAction(action, data). Opened in a plain browser the page still shows the catalogue, and
 * doAction only logs, so it can be previewed and styled without the client.
 */
'use strict';

/* Replaced by the client's own definition once the page has loaded inside the client. */
function doAction(action, data) {
    console.log('doAction', action, JSON.stringify(data));
}

(function () {
    // Texts the client sends as translation keys; a key that has no translation arrives unchanged and must
    // never reach the user as such.
    var TIPS = {
        huoquyouxi: '获取游戏',
        kaishixiazai: '开始下载',
        dengdaixiazai: '排队等待下载',
        zhengzaixiazai__: '下载中',
        jijiangwancheng: '即将完成',
        jijiangkaishi: '即将开始下载',
        zhunbeigengxin: '准备更新',
        zhunbeianzhuang: '下载完成，准备安装',
        zhengzaianzhuang: '正在安装',
        wufaanzhuang: '无法安装此文件',
        xiazaichucuo: '下载出错',
        wufabaocunrenwu: '无法保存下载任务',
        yizanting: '已暂停',
        qidongyouxi: '可以开始游戏',
        zhengzaiqidong__: '正在启动',
        qidongshibai: '启动失败',
        kaishijieya__: '开始解压',
        kaishijiaye__: '正在更新游戏文件',
        jieyazhongqingdengdai: '解压中，请稍候',
        zhengzaiyanzheng__: '正在验证文件',
        jijianganzhuang__: '即将安装',
        jieyashibai: '解压失败',
        anzhuangshibai: '安装失败',
        qingguanbiyouxichongxinjieya: '请关闭游戏后重新解压',
        localHasClear: '本地游戏数据已清除',
        diskUsed: '磁盘空间不足，请清理',
        pathNoGame: '所选目录中没有找到这个游戏',
        selectInstallPath: '选择安装目录'
    };
    var STATUS = {
        '0': '等待下载',
        '1': '下载中',
        '2': '等待安装',
        '3': '下载失败',
        '4': '已暂停',
        '5': '已安装',
        '6': '未下载',
        '7': '正在安装',
        '8': '已完成',
        '9': '解压失败',
        '10': '网页游戏',
        '11': '请在手机上安装'
    };
    // Statuses that belong on the download list.
    var DOWNLOADING = { '0': 1, '1': 1, '2': 1, '3': 1, '4': 1, '7': 1, '9': 1 };

    // Which descriptor fields each action carries; the client reads exactly these.
    var FULL = ['productId', 'productName', 'url', 'startcmd', 'installcmd', 'logo', 'platform', 'package',
                'versionNo', 'versionName'];
    var DATA_KEYS = {
        downGame: FULL,
        recheckInstall: FULL,
        selectInstallPath: FULL,
        checkLocalGame: FULL.filter(function (k) { return k !== 'logo'; }),
        addGameToMy: FULL.slice(0, 8),
        startApp: ['productId', 'startcmd', 'platform'],
        updateGame: ['productId', 'versionNo', 'versionName', 'url'],
        openH5Game: ['productId', 'productName', 'url', 'logo', 'platform'],
        pauseDown: ['productId'],
        deleteDownTask: ['productId'],
        setProductTop: ['productId'],
        deleteMyGame: ['productId'],
        clearGameData: ['productId']
    };
    var CONFIRM = {
        deleteDownTask: '确定取消这个下载任务吗？',
        clearGameData: '将删除这个游戏的本地文件和数据，确定继续吗？',
        deleteMyGame: '从“我的游戏”中移除这个游戏吗？本地文件不会被删除。'
    };
    var GAME_FIELDS = ['productId', 'productName', 'logo', 'platform', 'url', 'package', 'startcmd', 'installcmd',
                       'versionNo', 'versionName', 'h5url', 'size', 'description'];

    var query = new URLSearchParams(location.search);
    var S = {
        games: [],
        byId: new Map(),
        catalogue: 'loading', // loading | ready | error
        local: new Map(),     // productId -> what the client told us about the game on this machine
        mine: [],             // productIds in the order of the client's list
        user: null,
        conf: {},
        payUrl: '',
        filter: 'all',
        search: '',
        channelUp: false,
        readySent: false,
        lastCleared: '',
        lastClick: 0,
        updating: new Set(),
        devices: [],
        defaultDevice: '',
        lastList: '',
        seenMessages: null,
        messageTimer: 0,
        heroIndex: 0
    };

    /* ---------- small helpers ---------- */

    function $(id) { return document.getElementById(id); }

    function el(tag, attrs) {
        var e = document.createElement(tag);
        if (attrs) {
            Object.keys(attrs).forEach(function (k) {
                var v = attrs[k];
                if (v === undefined || v === null || v === false)
                    return;
                if (k === 'class')
                    e.className = v;
                else if (k === 'text')
                    e.textContent = v;
                else
                    e.setAttribute(k, v === true ? '' : String(v));
            });
        }
        for (var i = 2; i < arguments.length; ++i) {
            var c = arguments[i];
            if (c === null || c === undefined || c === false)
                continue;
            if (Array.isArray(c))
                c.forEach(function (x) { if (x) e.append(x); });
            else
                e.append(c);
        }
        return e;
    }

    function str(v) { return v === undefined || v === null ? '' : String(v); }

    function decodeBase64Text(b64) {
        var bin = atob(str(b64).replace(/\s+/g, ''));
        var bytes = new Uint8Array(bin.length);
        for (var i = 0; i < bin.length; ++i)
            bytes[i] = bin.charCodeAt(i);
        return new TextDecoder('utf-8', { fatal: true }).decode(bytes);
    }

    function send(action, data) {
        try {
            window.doAction(action, data || {});
        } catch (e) {
            console.warn('could not send', action, e);
        }
    }

    function sizeText(n) {
        n = Number(n);
        if (!isFinite(n) || n <= 0)
            return '';
        if (n > 1073741824)
            return (n / 1073741824).toFixed(2) + ' GB';
        if (n > 1048576)
            return (n / 1048576).toFixed(1) + ' MB';
        if (n > 1024)
            return Math.round(n / 1024) + ' KB';
        return n + ' B';
    }

    function versionNumber(v) {
        var n = parseInt(str(v), 10);
        return isNaN(n) ? -1 : n;
    }

    function translate(text) {
        text = str(text);
        var trimmed = text.trim();
        return Object.prototype.hasOwnProperty.call(TIPS, trimmed) ? TIPS[trimmed] : trimmed;
    }

    // Words for a tips key, or null when the page should keep what it shows.
    function tipsWords(tips, status) {
        tips = str(tips);
        if (!tips || tips === 'keep')
            return null;
        if (status === '6' && tips === 'kaishixiazai')
            return STATUS['6'];
        if (Object.prototype.hasOwnProperty.call(TIPS, tips))
            return TIPS[tips];
        var keys = Object.keys(TIPS);
        for (var i = 0; i < keys.length; ++i) {
            var k = keys[i];
            if (k.slice(-2) === '__' && tips.indexOf(k) === 0)
                return TIPS[k] + (tips.length > k.length ? ' ' + tips.slice(k.length) : '');
        }
        // An unknown key is shown by what the status means; a translated text is shown as it came.
        if (/^[A-Za-z0-9_]+$/.test(tips))
            return STATUS[status] || '';
        return tips;
    }

    function isH5(game, rec) {
        var p = str(game ? game.platform : rec ? rec.platform : '');
        return p === '3' || p === '5' || (rec && rec.nowStatus === '10');
    }

    function productCodeParam() {
        return query.get('productCode') || '{productCode}';
    }

    function agreementUrl(type) {
        return location.origin + '/agreement/show/type/' + type + '/productCode/' + productCodeParam() + '.html';
    }

    /* ---------- toasts, confirmations, the layer object ---------- */

    var toastSeq = 0;

    function toast(text, icon) {
        text = translate(text);
        if (!text)
            return 0;
        var id = ++toastSeq;
        var kind = icon === 1 ? 'ok' : icon === 2 || icon === 5 ? 'err' : icon === 0 || icon === 3 ? 'warn' : 'info';
        var t = el('div', { class: 'toast toast-' + kind, 'data-toast': id }, el('span', { class: 'toast-icon' }),
                   el('span', { class: 'toast-text', text: text }));
        $('toasts').append(t);
        setTimeout(function () { t.classList.add('leaving'); }, 2600);
        setTimeout(function () { t.remove(); }, 3000);
        return id;
    }

    var pendingConfirm = null;

    function confirmBox(text, onOk) {
        $('confirmText').textContent = text;
        pendingConfirm = onOk;
        $('confirm').hidden = false;
    }

    function closeConfirm(ok) {
        var fn = pendingConfirm;
        pendingConfirm = null;
        $('confirm').hidden = true;
        if (ok && fn)
            fn();
    }

    window.layer = {
        msg: function (text, opts) { return toast(text, opts && typeof opts === 'object' ? opts.icon : undefined); },
        alert: function (text, opts) { return toast(text, opts && typeof opts === 'object' ? opts.icon : undefined); },
        confirm: function (text, opts, yes) {
            if (typeof opts === 'function')
                yes = opts;
            confirmBox(translate(text), function () { if (yes) yes(0); });
            return 0;
        },
        close: function (id) {
            var t = document.querySelector('[data-toast="' + Number(id) + '"]');
            if (t)
                t.remove();
        },
        closeAll: function () {
            $('toasts').textContent = '';
            closeConfirm(false);
        }
    };

    /* ---------- the catalogue ---------- */

    function cleanGame(raw) {
        if (!raw || typeof raw !== 'object')
            return null;
        var g = {};
        GAME_FIELDS.forEach(function (k) { g[k] = str(raw[k]); });
        if (!g.productId)
            return null;
        if (raw.patch && typeof raw.patch === 'object')
            g.patch = { fromVersionNo: str(raw.patch.fromVersionNo), url: str(raw.patch.url) };
        return g;
    }

    function setCatalogue(list) {
        S.games = [];
        S.byId = new Map();
        list.forEach(function (raw) {
            var g = cleanGame(raw);
            if (g && !S.byId.has(g.productId)) {
                S.games.push(g);
                S.byId.set(g.productId, g);
            }
        });
    }

    function wait(ms) { return new Promise(function (r) { setTimeout(r, ms); }); }

    function fetchCatalogue(attempt) {
        return fetch('/api/catalogue', { cache: 'no-store' })
            .then(function (r) {
                if (!r.ok)
                    throw new Error('HTTP ' + r.status);
                return r.json();
            })
            .then(function (j) {
                if (!j || Number(j.status) !== 1 || !Array.isArray(j.data))
                    throw new Error((j && j.msg) || 'unexpected reply');
                setCatalogue(j.data);
                S.catalogue = 'ready';
            })
            .catch(function (err) {
                if (attempt < 3)
                    return wait(700 * attempt).then(function () { return fetchCatalogue(attempt + 1); });
                console.warn('catalogue unavailable:', err);
                // Keep what was shown before; a refresh that fails must not empty the store.
                if (!S.games.length)
                    S.catalogue = 'error';
            });
    }

    function loadCatalogue() {
        return fetchCatalogue(1).then(function () {
            renderStore();
            renderLists(true);
            reportReady();
        });
    }

    // The client keeps its window hidden until this arrives. A store whose catalogue cannot be reached still
    // reports ready: it shows the error and a retry button instead of leaving the client waiting.
    function reportReady() {
        if (S.readySent || !S.channelUp || S.catalogue === 'loading')
            return;
        S.readySent = true;
        send('hideWait', {});
    }

    /* ---------- what is known about a game on this machine ---------- */

    function gameInfo(pid) {
        var g = S.byId.get(pid);
        if (g)
            return g;
        var r = S.local.get(pid);
        if (!r)
            return null;
        var fromRecord = {};
        GAME_FIELDS.forEach(function (k) { fromRecord[k] = str(r[k]); });
        fromRecord.productId = pid;
        if (isH5(null, r))
            fromRecord.h5url = fromRecord.url;
        return fromRecord;
    }

    function recordFor(pid) {
        var r = S.local.get(pid);
        if (!r) {
            r = { productId: pid, nowStatus: '', rate: 0, sizeRate: '', runRate: '', words: '', showDisable: false,
                  error: '' };
            S.local.set(pid, r);
        }
        return r;
    }

    function updateAvailable(g, r) {
        return !!(g && r && r.nowStatus === '5' && r.versionNo && versionNumber(g.versionNo) > versionNumber(r.versionNo));
    }

    function descriptor(action, pid) {
        var g = gameInfo(pid) || { productId: pid };
        var r = S.local.get(pid);
        var src = {};
        GAME_FIELDS.forEach(function (k) { src[k] = str(g[k]); });
        src.productId = pid;
        if (isH5(g, r) && src.h5url)
            src.url = src.h5url;
        // A patch is only worth fetching when the client kept the archive of the installed version.
        if (action === 'updateGame' && g.patch && g.patch.url && r && g.patch.fromVersionNo === str(r.versionNo) &&
            Number(r.versionZipExists) === 1)
            src.url = g.patch.url;
        var data = {};
        (DATA_KEYS[action] || ['productId']).forEach(function (k) { data[k] = src[k]; });
        return data;
    }

    function gameAction(pid, action) {
        if (!DATA_KEYS[action])
            return;
        var go = function () {
            if (action === 'updateGame')
                S.updating.add(pid);
            send(action, descriptor(action, pid));
        };
        if (CONFIRM[action])
            confirmBox(CONFIRM[action], go);
        else
            go();
    }

    function button(action, label, kind, disabled) {
        return { action: action, label: label, kind: kind || 'ghost', disabled: !!disabled };
    }

    // The state shown for a game and the buttons that make sense in it.
    function viewModel(pid) {
        var g = gameInfo(pid);
        var r = S.local.get(pid);
        var st = r ? r.nowStatus : '';
        var vm = { status: st || 'none', words: '', pct: null, speed: '', size: '', error: '', primary: [],
                   more: [] };
        var mine = !!(r && st);
        if (r) {
            vm.words = r.words || STATUS[st] || '';
            vm.error = r.error || '';
            if (st === '1' || st === '3' || st === '4' || st === '7' || (st === '0' && r.rate > 0) || st === '2')
                vm.pct = Math.max(0, Math.min(100, Number(r.rate) || 0));
            if (st === '1' && r.runRate && /^[0-9.]+$/.test(r.runRate))
                vm.speed = r.runRate + ' MB/s';
        }
        var disabled = !!(r && r.showDisable);
        if (isH5(g, r)) {
            vm.status = 'h5';
            vm.words = mine ? '网页游戏 · 已收藏' : '网页游戏 · 无需下载';
            vm.pct = null;
            vm.primary.push(button('openH5Game', '开始游戏', 'play'));
        } else {
            switch (st) {
            case '1':
                vm.primary.push(button('pauseDown', '暂停', 'ghost'));
                vm.more.push(button('deleteDownTask', '取消下载'));
                break;
            case '4':
                vm.primary.push(button('downGame', '继续', 'primary'));
                vm.more.push(button('deleteDownTask', '取消下载'));
                break;
            case '3':
                vm.primary.push(button('downGame', '重试', 'primary'));
                vm.more.push(button('deleteDownTask', '取消下载'));
                break;
            case '2':
                vm.primary.push(button('recheckInstall', '安装', 'primary', disabled));
                vm.more.push(button('deleteDownTask', '取消下载'), button('clearGameData', '删除游戏文件'));
                break;
            case '7':
                vm.primary.push(button('recheckInstall', '安装中…', 'ghost', true));
                break;
            case '9':
                vm.primary.push(button('recheckInstall', '重新安装', 'primary', disabled));
                vm.more.push(button('checkLocalGame', '修复游戏'), button('clearGameData', '删除游戏文件'));
                break;
            case '5':
                vm.primary.push(button('startApp', '开始游戏', 'play', disabled));
                if (updateAvailable(g, r))
                    vm.primary.push(button('updateGame', '更新', 'primary', disabled));
                vm.more.push(button('checkLocalGame', '修复游戏'), button('recheckInstall', '重新安装'),
                             button('clearGameData', '删除游戏文件'));
                if (r.versionName && (!r.words || r.words === STATUS['5']))
                    vm.words = STATUS['5'] + ' · 版本 ' + r.versionName;
                break;
            case '11':
                vm.primary.push(button('downGame', '请在手机上安装', 'ghost', true));
                break;
            default: // no record, in my games only (6), or waiting (0)
                vm.primary.push(button('downGame', st === '0' ? '开始下载' : '下载', 'primary', disabled));
                vm.more.push(button('selectInstallPath', '已安装？选择游戏目录'));
                if (!st)
                    vm.words = g && g.size ? '大小 ' + sizeText(g.size) : '';
                break;
            }
        }
        if (mine) {
            if (st !== '7')
                vm.more.push(button('setProductTop', '置顶'), button('deleteMyGame', '从我的游戏移除'));
        } else {
            vm.more.push(button('addGameToMy', '加入我的游戏'));
        }
        if (r && vm.pct !== null)
            vm.size = r.sizeRate || '';
        if (st === '3' && vm.error)
            vm.words = (vm.words || STATUS['3']) + '：' + vm.error;
        return vm;
    }

    /* ---------- rendering ---------- */

    var PALETTE = [['#3b5bdb', '#9c36b5'], ['#0ca678', '#1864ab'], ['#e8590c', '#c2255c'], ['#5f3dc4', '#1098ad'],
                   ['#2b8a3e', '#5c940d'], ['#c92a2a', '#862e9c']];

    function artFor(g, cls) {
        var name = str(g && g.productName) || '?';
        var seed = 0;
        for (var i = 0; i < name.length; ++i)
            seed = (seed * 31 + name.charCodeAt(i)) >>> 0;
        var c = PALETTE[seed % PALETTE.length];
        var art = el('div', { class: cls + ' art', style: 'background-image:linear-gradient(135deg,' + c[0] + ',' +
                                                          c[1] + ')' },
                     el('span', { class: 'art-letter', text: Array.from(name)[0] || '?' }));
        if (g && g.logo) {
            var blur = el('div', { class: 'art-blur' });
            blur.style.backgroundImage = 'url("' + g.logo.replace(/["\\\n\r]/g, encodeURIComponent) + '")';
            var img = el('img', { class: 'art-img', alt: '', loading: 'lazy', src: g.logo });
            img.addEventListener('error', function () { blur.remove(); img.remove(); });
            art.append(blur, img);
        }
        return art;
    }

    function platformBadge(g, r) {
        return el('span', { class: 'tag ' + (isH5(g, r) ? 'tag-h5' : 'tag-pc'), text: isH5(g, r) ? '网页' : 'PC' });
    }

    function stateParts() {
        return el('div', { class: 'state' },
                  el('div', { class: 'state-line' }, el('span', { class: 'status-text' }), el('span', { class: 'pct' })),
                  el('div', { class: 'progress' }, el('div', { class: 'bar' })),
                  el('div', { class: 'meta' }, el('span', { class: 'speed' }), el('span', { class: 'size' })));
    }

    function actionButton(b) {
        return el('button', { class: 'btn btn-' + b.kind, 'data-action': b.action, disabled: b.disabled, text: b.label });
    }

    function fillActions(box, vm, allVisible) {
        var sig = JSON.stringify([vm.primary, vm.more, allVisible]);
        if (box.dataset.sig === sig)
            return;
        box.dataset.sig = sig;
        box.textContent = '';
        vm.primary.forEach(function (b) { box.append(actionButton(b)); });
        if (!vm.more.length)
            return;
        if (allVisible) {
            vm.more.forEach(function (b) { box.append(actionButton(b)); });
            return;
        }
        var menu = el('div', { class: 'menu more-menu' });
        vm.more.forEach(function (b) {
            menu.append(el('button', { class: 'menu-item' + (CONFIRM[b.action] ? ' danger' : ''), 'data-action': b.action,
                                       disabled: b.disabled, text: b.label }));
        });
        box.append(el('div', { class: 'popwrap' }, el('button', { class: 'btn btn-icon more-btn', title: '更多操作',
                                                                  'aria-label': '更多操作', text: '⋯' }), menu));
    }

    function fillState(view, pid) {
        var vm = viewModel(pid);
        view.dataset.status = vm.status;
        var q = function (sel) { return view.querySelector(sel); };
        var status = q('.status-text');
        if (status)
            status.textContent = vm.words;
        var showBar = vm.pct !== null;
        view.classList.toggle('has-progress', showBar);
        var bar = q('.progress .bar');
        if (bar)
            bar.style.width = (showBar ? vm.pct : 0) + '%';
        var pct = q('.pct');
        if (pct)
            pct.textContent = showBar ? vm.pct.toFixed(vm.pct % 1 ? 1 : 0) + '%' : '';
        var speed = q('.speed');
        if (speed)
            speed.textContent = vm.speed;
        var size = q('.size');
        if (size)
            size.textContent = vm.size;
        var actions = q('.actions');
        if (actions)
            fillActions(actions, vm, view.classList.contains('all-actions'));
    }

    function refreshGame(pid) {
        document.querySelectorAll('.game-view').forEach(function (v) {
            if (v.dataset.pid === pid)
                fillState(v, pid);
        });
    }

    function buildCard(g) {
        var card = el('article', { class: 'card game-view', 'data-pid': g.productId },
                      el('div', { class: 'card-art', 'data-open': 'detail' }, artFor(g, 'card-cover'), platformBadge(g)),
                      el('div', { class: 'card-body' },
                         el('h3', { class: 'name', 'data-open': 'detail', text: g.productName, title: g.productName }),
                         el('p', { class: 'desc', text: g.description || '暂无简介' }), stateParts(),
                         el('div', { class: 'actions' })));
        fillState(card, g.productId);
        return card;
    }

    function matchesFilter(g) {
        if (S.filter === 'pc' && isH5(g))
            return false;
        if (S.filter === 'h5' && !isH5(g))
            return false;
        if (S.search && str(g.productName).toLowerCase().indexOf(S.search) < 0)
            return false;
        return true;
    }

    function renderStore() {
        var grid = $('grid');
        var msg = $('storeMsg');
        grid.textContent = '';
        msg.textContent = '';
        if (S.catalogue === 'loading') {
            msg.textContent = '正在加载游戏…';
            return;
        }
        if (S.catalogue === 'error') {
            msg.append(el('span', { text: '暂时无法连接商店服务器。' }),
                       el('button', { class: 'btn btn-primary', 'data-cmd': 'retry', text: '重新加载' }));
            $('hero').hidden = true;
            return;
        }
        var shown = S.games.filter(matchesFilter);
        shown.forEach(function (g) { grid.append(buildCard(g)); });
        if (!S.games.length)
            msg.textContent = '商店里还没有游戏';
        else if (!shown.length)
            msg.textContent = '没有找到相关游戏';
        renderHero();
    }

    function renderHero() {
        var hero = $('hero');
        var picks = S.games.slice(0, 3);
        if (!picks.length || S.search) {
            hero.hidden = true;
            return;
        }
        var g = picks[S.heroIndex % picks.length];
        hero.hidden = false;
        hero.dataset.pid = g.productId;
        hero.textContent = '';
        var dots = el('div', { class: 'hero-dots' });
        picks.forEach(function (p, i) {
            dots.append(el('button', { class: 'hero-dot' + (p === g ? ' active' : ''), 'data-hero': i,
                                       'aria-label': p.productName }));
        });
        hero.append(artFor(g, 'hero-bg'), el('div', { class: 'hero-shade' }),
                    el('div', { class: 'hero-body' },
                       el('div', { class: 'hero-kicker', text: '精选推荐' }),
                       el('h1', { class: 'hero-title', 'data-open': 'detail', text: g.productName }),
                       el('p', { class: 'hero-desc', text: g.description || '' }),
                       el('div', { class: 'hero-facts' }, platformBadge(g),
                          g.versionName ? el('span', { class: 'fact', text: '版本 ' + g.versionName }) : null),
                       stateParts(), el('div', { class: 'actions' })),
                    picks.length > 1 ? dots : null);
        fillState(hero, g.productId);
    }

    function buildRow(pid) {
        var g = gameInfo(pid) || { productId: pid, productName: pid };
        var row = el('div', { class: 'row game-view', 'data-pid': pid },
                     artFor(g, 'row-art'),
                     el('div', { class: 'row-main' },
                        el('div', { class: 'row-title' }, el('span', { class: 'name', 'data-open': 'detail',
                                                                        text: g.productName || pid }),
                           platformBadge(g, S.local.get(pid))),
                        stateParts()),
                     el('div', { class: 'actions' }));
        fillState(row, pid);
        return row;
    }

    var listSig = { mine: null, dl: null };

    function renderLists(force) {
        var mine = S.mine.filter(function (pid) { return S.local.has(pid) && S.local.get(pid).nowStatus; });
        var dl = mine.filter(function (pid) { return DOWNLOADING[S.local.get(pid).nowStatus]; });
        var sigMine = mine.join(',');
        var sigDl = dl.join(',');
        if (force || sigMine !== listSig.mine) {
            listSig.mine = sigMine;
            var box = $('mineList');
            box.textContent = '';
            mine.forEach(function (pid) { box.append(buildRow(pid)); });
            $('mineMsg').hidden = mine.length > 0;
        }
        if (force || sigDl !== listSig.dl) {
            listSig.dl = sigDl;
            var dbox = $('dlList');
            dbox.textContent = '';
            dl.forEach(function (pid) { dbox.append(buildRow(pid)); });
            $('dlMsg').hidden = dl.length > 0;
        }
        $('mineCount').textContent = mine.length ? String(mine.length) : '';
        var active = dl.filter(function (pid) { return S.local.get(pid).nowStatus === '1'; }).length;
        $('dlCount').textContent = dl.length ? String(active || dl.length) : '';
        $('dlCount').classList.toggle('live', active > 0);
    }

    function changed(pid) {
        renderLists(false);
        refreshGame(pid);
    }

    function renderAll() {
        renderLists(true);
        document.querySelectorAll('.game-view').forEach(function (v) {
            if (v.dataset.pid)
                fillState(v, v.dataset.pid);
        });
    }

    /* ---------- the detail drawer ---------- */

    function openDetail(pid) {
        var g = gameInfo(pid);
        if (!g)
            return;
        var panel = $('detailPanel');
        panel.dataset.pid = pid;
        panel.classList.add('all-actions');
        panel.textContent = '';
        var facts = el('dl', { class: 'facts' });
        var addFact = function (k, v) {
            if (v)
                facts.append(el('dt', { text: k }), el('dd', { text: v }));
        };
        addFact('类型', isH5(g, S.local.get(pid)) ? '网页游戏' : '电脑游戏');
        addFact('版本', g.versionName);
        addFact('大小', sizeText(g.size));
        var r = S.local.get(pid);
        if (r && r.versionName && r.nowStatus === '5')
            addFact('已安装版本', r.versionName);
        panel.append(el('button', { class: 'drawer-close', 'data-close': 'detail', 'aria-label': '关闭', text: '×' }),
                     artFor(g, 'detail-art'),
                     el('div', { class: 'detail-body' },
                        el('div', { class: 'detail-head' }, el('h2', { class: 'name', text: g.productName }),
                           platformBadge(g, r)),
                        el('p', { class: 'detail-desc', text: g.description || '暂无简介' }), facts, stateParts(),
                        el('div', { class: 'actions' }),
                        el('div', { class: 'detail-links' },
                           el('button', { class: 'link', 'data-cmd': 'agreement', text: '用户协议' }),
                           el('button', { class: 'link', 'data-cmd': 'privacy', text: '隐私政策' }))));
        fillState(panel, pid);
        $('detail').classList.add('open');
        $('detail').setAttribute('aria-hidden', 'false');
    }

    function closeDetail() {
        $('detail').classList.remove('open');
        $('detail').setAttribute('aria-hidden', 'true');
    }

    /* ---------- user, messages, devices ---------- */

    function rememberName(token, name) {
        try {
            if (token && name)
                localStorage.setItem('gc.user.' + token, name);
            else if (token)
                localStorage.removeItem('gc.user.' + token);
        } catch (e) { /* storage may be off; the name is only a convenience */ }
    }

    function rememberedName(token) {
        try {
            return token ? localStorage.getItem('gc.user.' + token) || '' : '';
        } catch (e) {
            return '';
        }
    }

    function renderUser() {
        var u = S.user;
        $('loginBtn').hidden = !!u;
        $('userBox').hidden = !u;
        if (u) {
            var name = u.username || '已登录';
            $('userName').textContent = name;
            $('avatar').textContent = Array.from(name)[0] || '';
            $('userChip').title = name;
        }
        $('payItem').hidden = !S.payUrl;
    }

    function messageList(j) {
        var d = j && j.data;
        if (Array.isArray(d))
            return d;
        if (d && typeof d === 'object') {
            var keys = ['list', 'rows', 'items', 'messages'];
            for (var i = 0; i < keys.length; ++i)
                if (Array.isArray(d[keys[i]]))
                    return d[keys[i]];
        }
        return [];
    }

    function isUnread(m) {
        var keys = ['isRead', 'is_read', 'read'];
        for (var i = 0; i < keys.length; ++i)
            if (m[keys[i]] !== undefined)
                return !Number(m[keys[i]]) && m[keys[i]] !== true;
        if (m.status !== undefined)
            return Number(m.status) === 0;
        return false;
    }

    // Tells the client about messages that arrived since the last look, so it can flash the window and show a
    // balloon while the user is elsewhere.
    function pollMessages() {
        if (!S.user || !S.user.authToken)
            return;
        var p = new URLSearchParams({ format: 'json', platform: '0', authToken: S.user.authToken, deviceId: 'ririz',
                                      channelCode: 'ririz', productCode: query.get('productCode') || '',
                                      defaultAvatar: '', type: 'list_myInfo', whereType: '0', page: '1' });
        fetch('/app/getRiRizMessage?' + p.toString(), { cache: 'no-store' })
            .then(function (r) { return r.ok ? r.json() : null; })
            .then(function (j) {
                if (!j || Number(j.status) !== 1)
                    return;
                var list = messageList(j).filter(function (m) { return m && typeof m === 'object'; });
                var unread = list.filter(isUnread);
                $('msgDot').hidden = unread.length === 0;
                var fresh = unread.filter(function (m) {
                    var id = str(m.id || m.nid || m.msgId);
                    return S.seenMessages && id && !S.seenMessages.has(id);
                });
                var first = S.seenMessages === null;
                S.seenMessages = S.seenMessages || new Set();
                list.forEach(function (m) { S.seenMessages.add(str(m.id || m.nid || m.msgId)); });
                var news = first ? unread : fresh;
                if (news.length) {
                    var m = news[0];
                    send('newMessage', {
                        title: str(m.title || m.typeName || '新消息'),
                        content: str(m.content || m.message || m.text || m.title),
                        isSelected: 1,
                        isMust: Number(m.isMust || 0) ? 1 : 0
                    });
                }
            })
            .catch(function (e) { console.warn('messages unavailable:', e); });
    }

    function startMessages() {
        clearInterval(S.messageTimer);
        S.seenMessages = null;
        S.messageTimer = 0;
        if (S.user && S.user.authToken && S.channelUp) {
            pollMessages();
            S.messageTimer = setInterval(pollMessages, 60000);
        }
    }

    function parseDevices(text) {
        text = str(text);
        var tryJson = function (t) {
            try {
                var v = JSON.parse(t);
                return Array.isArray(v) ? v : v && typeof v === 'object' ? [v] : null;
            } catch (e) {
                return null;
            }
        };
        var list = tryJson(text);
        if (!list) {
            try {
                list = tryJson(decodeBase64Text(text));
            } catch (e) { /* not base64 either: plain text, one device a line */ }
        }
        if (!list)
            list = text.split(/[\n,;]+/).map(function (s) { return s.trim(); }).filter(Boolean);
        return list.map(function (d) {
            if (d && typeof d === 'object')
                return { name: str(d.name || d.model || d.serial || d.id || d.deviceType),
                         type: str(d.deviceType || d.type || d.serial || d.id || d.name) };
            return { name: str(d), type: str(d) };
        });
    }

    function renderDevices() {
        var box = $('usbList');
        box.textContent = '';
        if (!S.devices.length)
            box.append(el('div', { class: 'menu-empty', text: '没有设备信息' }));
        S.devices.forEach(function (d) {
            box.append(el('div', { class: 'usb-item' + (d.type && d.type === S.defaultDevice ? ' current' : ''),
                                   text: d.name || d.type }));
        });
    }

    /* ---------- commands of the title bar, menus and links ---------- */

    function openUrl(url) {
        if (url)
            send('openUrl', { url: url });
    }

    function openMessageBox() {
        send('openWindow', { title: '消息中心', fun: 'loadMessageList()', modal: 0, width: 820, height: 600,
                             type: 'messageBox' });
    }

    function openDownloadBox() {
        // The download box shows the same list this page last got; it is base64 text, so it is safe to quote.
        var fun = /^[A-Za-z0-9+/=]+$/.test(S.lastList) ? "updateLocalProductStatus('" + S.lastList + "','1')" : '';
        send('openWindow', { title: '下载管理器', fun: fun, modal: 0, width: 860, height: 600, type: 'downloadBox' });
    }

    var COMMANDS = {
        window_small: function () { send('window_small', {}); },
        window_full: function () { send('window_full', {}); },
        window_close: function () { send('window_close', {}); },
        openLoginDialog: function () { send('openLoginDialog', {}); },
        changeAccount: function () { send('changeAccount', {}); },
        logout: function () { send('logout', {}); },
        openSystemConf: function () { send('openSystemConf', { productId: '', startcmd: '' }); },
        openAboutme: function () { send('openAboutme', {}); },
        selectInstallPath: function () { send('selectInstallPath', {}); },
        messageBox: openMessageBox,
        downloadBox: openDownloadBox,
        // New versions published since the page loaded: the catalogue and the local list again.
        checkUpdates: function () { window.getProductInfoByProductCode(); },
        website: function () { openUrl(location.origin + '/app/vizeVadaviv'); },
        agreement: function () { openUrl(S.conf.agreement && /^https?:/.test(S.conf.agreement) ? S.conf.agreement : agreementUrl(1)); },
        privacy: function () { openUrl(S.conf.privateUrl && /^https?:/.test(S.conf.privateUrl) ? S.conf.privateUrl : agreementUrl(2)); },
        infoList: function () { openUrl(agreementUrl(3)); },
        shareList: function () { openUrl(agreementUrl(4)); },
        pay: function () { openUrl(S.payUrl); },
        retry: function () {
            S.catalogue = 'loading';
            renderStore();
            loadCatalogue();
        }
    };

    /* ---------- events ---------- */

    function closeMenus(except) {
        document.querySelectorAll('.popwrap.open').forEach(function (p) {
            if (p !== except)
                p.classList.remove('open');
        });
    }

    document.addEventListener('click', function (e) {
        var t = e.target;
        if (!(t instanceof Element))
            return;
        if (t.closest('#confirm')) {
            var role = t.closest('[data-role]');
            if (role)
                closeConfirm(role.dataset.role === 'ok');
            else if (t === $('confirm'))
                closeConfirm(false);
            return;
        }
        var toggler = t.closest('.popwrap > button');
        if (toggler) {
            var wrap = toggler.parentElement;
            closeMenus(wrap);
            wrap.classList.toggle('open');
            return;
        }
        var actionBtn = t.closest('[data-action]');
        var view = t.closest('.game-view');
        if (actionBtn && view && view.dataset.pid) {
            closeMenus(null);
            if (!actionBtn.disabled)
                gameAction(view.dataset.pid, actionBtn.dataset.action);
            return;
        }
        var cmd = t.closest('[data-cmd]');
        if (cmd) {
            closeMenus(null);
            var fn = COMMANDS[cmd.dataset.cmd];
            if (fn)
                fn();
            return;
        }
        if (t.closest('[data-close="detail"]')) {
            closeDetail();
            return;
        }
        var hero = t.closest('[data-hero]');
        if (hero) {
            S.heroIndex = Number(hero.dataset.hero) || 0;
            renderHero();
            return;
        }
        var tab = t.closest('[data-tab]');
        if (tab) {
            showTab(tab.dataset.tab);
            return;
        }
        var filter = t.closest('[data-filter]');
        if (filter) {
            S.filter = filter.dataset.filter;
            document.querySelectorAll('[data-filter]').forEach(function (f) { f.classList.toggle('active', f === filter); });
            renderStore();
            return;
        }
        if (!t.closest('.menu'))
            closeMenus(null);
        var opener = t.closest('[data-open="detail"]');
        if (opener && view && view.dataset.pid)
            openDetail(view.dataset.pid);
    });

    function showTab(name) {
        document.querySelectorAll('[data-tab]').forEach(function (b) { b.classList.toggle('active', b.dataset.tab === name); });
        document.querySelectorAll('.view').forEach(function (v) { v.classList.toggle('active', v.id === 'view-' + name); });
        $('content').scrollTop = 0;
    }

    // Dragging the title bar moves the frameless client window; its controls keep their own clicks.
    $('titlebar').addEventListener('mousedown', function (e) {
        if (e.button !== 0 || e.target.closest('button, input, label, .menu, a'))
            return;
        send('moveWindow', {});
    });
    $('titlebar').addEventListener('dblclick', function (e) {
        if (!e.target.closest('button, input, label, .menu, a'))
            send('window_full', {});
    });

    document.addEventListener('keydown', function (e) {
        if (e.key !== 'Escape')
            return;
        if (!$('confirm').hidden)
            closeConfirm(false);
        else if ($('detail').classList.contains('open'))
            closeDetail();
        else
            closeMenus(null);
    });

    $('search').addEventListener('input', function () {
        S.search = this.value.trim().toLowerCase();
        if (S.search)
            showTab('store');
        renderStore();
    });

    setInterval(function () {
        if (document.hidden || S.search || document.querySelector('#hero:hover') || S.games.length < 2)
            return;
        S.heroIndex = (S.heroIndex + 1) % Math.min(3, S.games.length);
        renderHero();
    }, 9000);

    /* ---------- functions the client calls ---------- */

    window.pageInit = function () {
        // The client runs its start-up scripts after every load, possibly more than once.
        if (S.channelUp)
            return;
        S.channelUp = true;
        send('checkProductInstallAll', {});
        startMessages();
        offerLauncherUpdate();
        reportReady();
    };

    // A launcher update the storefront publishes is fetched by the client in the background; the next start
    // installs it.
    function offerLauncherUpdate() {
        fetch('/api/update', { cache: 'no-store' })
            .then(function (r) { return r.json(); })
            .then(function (reply) {
                if (reply && reply.status && reply.data && reply.data.url && reply.data.md5)
                    send('updateMainexe', { url: str(reply.data.url), md5: str(reply.data.md5) });
            })
            .catch(function (e) { console.warn('no launcher update information:', e.message); });
    }

    window.setSystemConf = function (b64) {
        try {
            var conf = JSON.parse(decodeBase64Text(b64));
            if (!conf || typeof conf !== 'object' || Array.isArray(conf))
                throw new Error('not an object');
            S.conf = conf;
        } catch (e) {
            console.warn('ignoring settings text:', e.message);
            return;
        }
        var path = '';
        try {
            path = S.conf.userSelectInstallPath ? decodeBase64Text(S.conf.userSelectInstallPath) : '';
        } catch (e) { /* a broken path setting only hides the hint */ }
        var item = document.querySelector('#mainMenu [data-cmd="selectInstallPath"]');
        item.textContent = '';
        item.append('设置安装目录');
        if (path)
            item.append(el('small', { class: 'menu-sub', text: path, title: path }));
    };

    window.setAppName = function (name) {
        name = str(name);
        if (!name)
            return;
        $('appName').textContent = name;
        document.title = name;
    };

    window.setPayUrl = function (url) {
        url = str(url);
        S.payUrl = /^https?:\/\//i.test(url) ? url : '';
        renderUser();
    };

    window.changeDownLoadStatus = function (action, productId, tips, status, rate, showDisable, runRate, sizeRate) {
        var pid = str(productId);
        status = str(status);
        if (!pid || !/^\d+$/.test(status))
            return;
        if (status === '0' && tips === 'huoquyouxi') {
            // The game's local record is gone (a clean-up); it can be fetched again.
            S.local.delete(pid);
            S.lastCleared = pid;
            changed(pid);
            return;
        }
        var r = recordFor(pid);
        var before = r.nowStatus;
        r.nowStatus = status;
        var words = tipsWords(tips, status);
        if (words !== null)
            r.words = words;
        else if (before !== status)
            r.words = STATUS[status] || '';
        rate = str(rate).replace('%', '');
        if (rate !== 'keep' && rate !== '' && isFinite(Number(rate)))
            r.rate = Number(rate);
        r.showDisable = str(showDisable) === '1' || showDisable === true || str(showDisable) === 'true';
        r.runRate = str(runRate);
        sizeRate = str(sizeRate);
        if (sizeRate)
            r.sizeRate = Object.prototype.hasOwnProperty.call(TIPS, sizeRate) ? TIPS[sizeRate] : sizeRate;
        else if (status === '5' || status === '6' || status === '10' || status === '11')
            r.sizeRate = '';
        if (status !== '3')
            r.error = '';
        if (status === '5' && tips === 'qidongyouxi')
            S.updating.delete(pid);
        if (S.mine.indexOf(pid) < 0)
            S.mine.unshift(pid);
        changed(pid);
    };

    window.changeDownload_error = function (productId, error) {
        var pid = str(productId);
        if (!pid)
            return;
        var r = recordFor(pid);
        r.error = str(error);
        if (!r.nowStatus)
            r.nowStatus = '3';
        var g = gameInfo(pid);
        toast((g && g.productName ? g.productName + ' ' : '') + '下载出错：' + r.error, 2);
        changed(pid);
    };

    window.updateLocalProductStatus = function (b64, updateMyGames) {
        var list;
        try {
            list = JSON.parse(decodeBase64Text(b64));
            if (!Array.isArray(list))
                throw new Error('not a list');
        } catch (e) {
            console.warn('ignoring product list:', e.message);
            return;
        }
        var full = str(updateMyGames) === '1' || updateMyGames === true || str(updateMyGames) === 'true';
        var local = full ? new Map() : S.local;
        var order = [];
        list.forEach(function (item) {
            if (!item || typeof item !== 'object' || !str(item.productId))
                return;
            var pid = str(item.productId);
            var r = {};
            Object.keys(item).forEach(function (k) {
                r[k] = typeof item[k] === 'object' ? item[k] : str(item[k]);
            });
            var old = S.local.get(pid);
            r.productId = pid;
            r.nowStatus = str(item.nowStatus) || '6';
            r.words = r.nowStatus === '1' && old && old.nowStatus === '1' ? old.words : STATUS[r.nowStatus] || '';
            r.rate = isFinite(Number(item.rate)) ? Number(item.rate) : 0;
            r.sizeRate = str(item.sizeRate);
            r.runRate = r.nowStatus === '1' && old ? old.runRate : '';
            r.showDisable = false;
            r.error = '';
            local.set(pid, r);
            if (order.indexOf(pid) < 0)
                order.push(pid);
        });
        if (full) {
            S.lastList = str(b64).replace(/\s+/g, '');
            S.local = local;
            S.mine = order;
            // The full list does not say which installed games kept their archive for patch updates; the
            // answer about those games does.
            var installed = order.filter(function (pid) {
                var r = local.get(pid);
                return r.nowStatus === '5' && r.versionZipExists === undefined && /^\d+$/.test(pid);
            });
            if (installed.length)
                send('checkProductInstall', { productIds: '(' + installed.join(',') + ')' });
        } else {
            order.forEach(function (pid) {
                if (S.mine.indexOf(pid) < 0)
                    S.mine.push(pid);
            });
        }
        renderAll();
    };

    window.resetGameDownload = function (productId) {
        var pid = str(productId);
        S.local.delete(pid);
        S.mine = S.mine.filter(function (p) { return p !== pid; });
        S.updating.delete(pid);
        changed(pid);
    };

    window.setUserInfo = function (uid, username, authToken) {
        S.user = { uid: str(uid), username: str(username), authToken: str(authToken) };
        rememberName(S.user.authToken, S.user.username);
        renderUser();
        startMessages();
    };

    window.clearUserUnfo = function () {
        if (S.user)
            rememberName(S.user.authToken, '');
        S.user = null;
        $('msgDot').hidden = true;
        renderUser();
        startMessages();
    };

    window.channgeUsbStatus = function (n) {
        var count = parseInt(str(n), 10) || 0;
        $('usbWrap').hidden = count <= 0;
        $('usbCount').textContent = count > 0 ? String(count) : '';
    };

    window.setUsbDevices = function (text) {
        S.devices = parseDevices(text);
        renderDevices();
    };

    window.choseDefaultDevice = function (type) {
        S.defaultDevice = str(type);
        renderDevices();
    };

    window.stopAutoUpdate = function () {
        if (S.updating.size)
            toast('游戏已是最新版本', 1);
        S.updating.clear();
    };

    window.stopAutoUpdateNoTips = function () {
        S.updating.clear();
    };

    window.clearUnReadaMessage = function () {
        $('msgDot').hidden = true;
    };

    // A click on the tray icon while messages wait: take the user to them.
    window.changeToFriendPage = function () {
        $('msgDot').hidden = true;
        openMessageBox();
    };

    window.setLastClick = function (n) {
        S.lastClick = Number(n) || 0;
    };

    // The client asks for fresh product information after it removed a game's data; with restart set the game
    // whose data was just removed is fetched again from scratch.
    window.getProductInfoByProductCode = function (restart) {
        var again = Number(restart) === 1 ? S.lastCleared : '';
        S.lastCleared = '';
        fetchCatalogue(1).then(function () {
            renderStore();
            renderAll();
            send('checkProductInstallAll', {});
            if (again && S.byId.has(again))
                send('downGame', descriptor('downGame', again));
        });
    };

    window.setHasSelectInstall = function (text) {
        toast(translate(text), 1);
    };

    /* ---------- start ---------- */

    (function initialUser() {
        var token = query.get('authToken') || '';
        if (token) {
            S.user = { uid: '', username: rememberedName(token), authToken: token };
        }
        renderUser();
    })();
    renderStore();
    renderLists(true);
    loadCatalogue();
})();
