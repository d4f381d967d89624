/*
 * Agreement documents, addressed as /agreement/show/type/N/productCode/CODE.html: 1 the user agreement,
 * 2 the privacy policy, 3 the list of personal information collected, 4 the list of information shared.
 */
'use strict';

(function () {
    var UPDATED = '2026年1月1日';
    var DOCS = {
        1: {
            title: '用户协议',
            sections: [
                ['一、协议的范围', [
                    '本协议是你与游戏中心运营方（以下简称“我们”）之间关于使用游戏中心客户端、网站及相关服务（以下简称“本服务”）所订立的协议。',
                    '你在注册、登录或使用本服务前，应仔细阅读本协议的全部内容。你开始使用本服务，即表示你已阅读并同意受本协议约束。'
                ]],
                ['二、账号注册与使用', [
                    '你应当使用真实、准确的信息注册账号，并妥善保管账号和密码。因你保管不善导致的账号被盗、信息泄露等损失，由你自行承担。',
                    '账号仅限你本人使用，不得出借、转让或出售。我们发现账号存在异常使用情形时，有权暂停该账号的部分或全部功能。'
                ]],
                ['三、游戏的下载与安装', [
                    '本服务提供的游戏由我们或合作方发布。客户端会将游戏文件下载到你的设备并完成安装、更新，你可以随时在客户端中删除已安装的游戏及其数据。',
                    '为保证游戏正常运行，客户端会在启动游戏时向游戏传递必要的登录凭证，这些凭证仅用于识别你的游戏账号。'
                ]],
                ['四、用户行为规范', [
                    '你不得利用本服务制作、传播违法违规信息，不得使用外挂、作弊程序或其他破坏游戏公平的方式参与游戏，不得干扰本服务的正常运行。',
                    '违反上述规定的，我们有权视情节采取警告、限制功能、封禁账号等措施。'
                ]],
                ['五、未成年人保护', [
                    '我们依法落实未成年人网络游戏防沉迷要求。未成年人应在监护人的指导下使用本服务，并遵守游戏时长与消费的相关限制。'
                ]],
                ['六、服务的变更与终止', [
                    '我们可能根据业务需要调整、升级或终止部分服务，并将通过客户端公告等方式提前告知。因不可抗力导致的服务中断，我们不承担责任。'
                ]],
                ['七、其他', [
                    '本协议的订立、执行和解释适用中华人民共和国法律。因本协议产生的争议，双方应友好协商解决；协商不成的，任何一方均可向运营方所在地有管辖权的人民法院提起诉讼。'
                ]]
            ]
        },
        2: {
            title: '隐私政策',
            sections: [
                ['一、我们收集的信息', [
                    '为提供账号登录、游戏下载和安装等服务，我们会收集你主动提供的账号信息（用户名、登录凭证），以及使用服务时产生的设备信息（设备标识、操作系统版本）和日志信息。',
                    '具体收集的信息类型和用途，请参阅《个人信息收集清单》。'
                ]],
                ['二、我们如何使用信息', [
                    '我们使用收集的信息来验证你的身份、保存你的游戏列表、向你推送消息通知、保障账号与交易安全，以及改进服务质量。',
                    '我们不会将你的个人信息用于本政策未载明的其他目的；如需改变用途，我们会再次征得你的同意。'
                ]],
                ['三、信息的存储', [
                    '你的个人信息存储于中华人民共和国境内的服务器。登录凭证在你的设备上加密保存，你退出登录时会被删除。',
                    '我们仅在实现本政策所述目的所必需的期限内保留你的个人信息，超出期限后将删除或匿名化处理。'
                ]],
                ['四、信息的共享', [
                    '除《第三方信息共享清单》所列情形及法律法规另有规定外，我们不会与任何第三方共享你的个人信息。'
                ]],
                ['五、你的权利', [
                    '你可以在客户端中查询、更正你的账号信息，删除本地游戏数据，或申请注销账号。注销后，我们将删除你的个人信息或作匿名化处理。'
                ]],
                ['六、联系我们', [
                    '如你对本政策有任何疑问、意见或建议，可以通过客户端中的“消息中心”与我们联系，我们将在十五个工作日内答复。'
                ]]
            ]
        },
        3: {
            title: '个人信息收集清单',
            intro: '以下列出本服务在各业务功能中收集的个人信息，以及收集的目的和方式。',
            table: [['业务功能', '收集的信息', '目的', '方式'], [
                ['账号登录', '用户名、密码（加密传输）、登录凭证', '验证身份，保持登录状态', '你主动提供'],
                ['游戏下载与安装', '设备标识、操作系统版本、安装目录', '选择合适的安装包，完成下载与安装', '客户端自动获取'],
                ['消息通知', '账号标识、消息阅读状态', '向你推送系统与活动消息', '客户端自动获取'],
                ['问题诊断', '运行日志（仅在你开启调试日志时）', '定位和修复故障', '客户端自动记录']
            ]]
        },
        4: {
            title: '第三方信息共享清单',
            intro: '为实现相关功能，我们会在以下情形中与第三方共享必要的信息。我们会要求第三方按照不低于本政策的标准保护你的信息。',
            table: [['第三方', '共享的信息', '目的', '共享方式'], [
                ['游戏发行方', '账号标识、登录凭证', '在游戏内识别你的账号并同步游戏进度', '启动游戏时由客户端传递'],
                ['支付服务商', '订单编号、支付金额', '完成游戏内购买', '充值时由页面传递'],
                ['内容分发网络服务商', '网络地址', '加速游戏安装包的下载', '下载时由网络请求传递']
            ]]
        }
    };

    function el(tag, text) {
        var e = document.createElement(tag);
        if (text !== undefined)
            e.textContent = text;
        return e;
    }

    var m = /\/agreement\/show\/type\/([^/]+)\/productCode\/([^/]*?)(?:\.html)?$/.exec(location.pathname);
    var type = m ? m[1] : '';
    var code = '';
    try {
        code = m ? decodeURIComponent(m[2]) : '';
    } catch (e) {
        code = m ? m[2] : '';
    }
    var doc = Object.prototype.hasOwnProperty.call(DOCS, type) ? DOCS[type] : null;
    var body = document.getElementById('body');

    var nav = document.getElementById('nav');
    Object.keys(DOCS).forEach(function (k) {
        var a = el('a', DOCS[k].title);
        a.href = '/agreement/show/type/' + k + '/productCode/' + encodeURIComponent(code) + '.html';
        if (k === type)
            a.className = 'current';
        nav.append(a);
    });

    if (!doc) {
        document.title = '文档不存在';
        document.getElementById('title').textContent = '文档不存在';
        body.append(el('p', '没有找到你要查看的文档，请从上面的列表中选择。'));
        return;
    }

    document.title = doc.title;
    document.getElementById('title').textContent = doc.title;
    document.getElementById('meta').textContent = '更新日期：' + UPDATED + '　生效日期：' + UPDATED +
                                                  (code ? '　适用产品：' + code : '');
    if (doc.intro)
        body.append(el('p', doc.intro));
    (doc.sections || []).forEach(function (s) {
        body.append(el('h2', s[0]));
        s[1].forEach(function (p) { body.append(el('p', p)); });
    });
    if (doc.table) {
        var table = el('table');
        var head = el('tr');
        doc.table[0].forEach(function (h) { head.append(el('th', h)); });
        table.append(head);
        doc.table[1].forEach(function (row) {
            var tr = el('tr');
            row.forEach(function (c) { tr.append(el('td', c)); });
            table.append(tr);
        });
        body.append(table);
    }
    document.getElementById('foot').textContent = '如对本文档有疑问，请通过客户端中的“消息中心”联系我们。';
})();
