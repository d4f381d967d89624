/*
 * The download box: the local tasks in four tabs by status, one row each with its buttons. The client fills it
 * with updateLocalProductStatus() (the task list) and keeps it current with changeDownLoadStatus() (one task).
 */
(function () {
    var PLACEHOLDER = 'qrc:///images/Resources/images/game.png';
    // Where a live report puts a status code, and where the task list puts one (a listed 0 is a queued task).
    var TAB_OF_REPORT = { 0: 'downloading', 1: 'downloading', 4: 'downloading', 3: 'failed', 2: 'finished',
                          5: 'finished', 7: 'finished', 8: 'finished', 9: 'finished', 6: 'waiting' };
    var TAB_OF_LIST = $.extend({}, TAB_OF_REPORT, { 0: 'waiting' });
    var STATE = { 0: '等待下载', 1: '正在下载', 2: '下载完成，等待安装', 3: '下载失败', 4: '已暂停', 5: '已安装',
                  6: '未下载', 7: '正在解压', 8: '已完成', 9: '解压失败' };
    var EMPTY = { downloading: '当前没有下载任务', waiting: '没有等待下载的游戏', finished: '还没有下载完成的游戏',
                  failed: '没有下载失败的任务' };
    var REFRESH_GAP_MS = 2000;

    var tasks = {};       // productId -> task fields and its last report
    var order = [];       // productIds, first shown first
    var current = 'downloading';
    var lastRefresh = 0;

    App.titlebar(2);

    function percent(rate) {
        var value = parseFloat(String(rate).replace('%', ''));
        return isFinite(value) ? Math.max(0, Math.min(100, value)) : 0;
    }

    // The tips text the client sent, when it is display text; a bare key shows the page's own wording.
    function stateText(task) {
        var tips = String(task.tips || '');
        var text = /[^\x00-\x7f]/.test(tips) ? tips : STATE[task.status] || '';
        if (task.status === 1 && text.indexOf('%') < 0)
            text += ' ' + percent(task.rate).toFixed(1) + '%';
        return text;
    }

    // The pipeline's speed is megabytes per second as a bare number.
    function speedText(runRate) {
        var text = String(runRate || '');
        if (!/^\d+(\.\d+)?$/.test(text))
            return text;
        var mb = parseFloat(text);
        return mb >= 1 ? mb.toFixed(2) + ' MB/s' : Math.round(mb * 1024) + ' KB/s';
    }

    function mainButton(task) {
        switch (task.status) {
        case 0:
        case 1: return { text: '暂停', op: TaskButtons.pause };
        case 3: return { text: '重试', op: TaskButtons.resume, primary: true };
        case 4: return { text: '继续', op: TaskButtons.resume, primary: true };
        case 6: return { text: '下载', op: TaskButtons.resume, primary: true };
        case 2: return { text: '安装', op: TaskButtons.install, primary: true };
        case 9: return { text: '重新安装', op: TaskButtons.install, primary: true };
        case 5: return { text: '开始游戏', op: TaskButtons.start, primary: true };
        case 7: return { text: '解压中', disabled: true };
        default: return { text: '已完成', disabled: true };
        }
    }

    function hasPackage(task) {
        return [2, 5, 8, 9].indexOf(task.status) >= 0;
    }

    function rowOf(productId) {
        return $('.row').filter(function () { return $(this).data('productId') === productId; });
    }

    function render(task) {
        var row = rowOf(task.productId);
        if (!row.length) {
            row = $($('#rowTemplate').html());
            row.data('productId', task.productId).attr('data-product', task.productId);
            row.find('.logo').on('error', function () {
                if (this.src !== PLACEHOLDER)
                    this.src = PLACEHOLDER;
            });
        }
        var logo = task.logo || PLACEHOLDER;
        if (row.find('.logo').attr('data-src') !== logo)
            row.find('.logo').attr('data-src', logo).attr('src', logo);
        row.find('.name').text(task.productName || '游戏 ' + task.productId).attr('title', task.productName || '');
        row.find('.state').text(stateText(task));
        row.find('.size').text(task.sizeRate || '');
        row.find('.speed').text(task.status === 1 ? speedText(task.runRate) : '');
        var shown = task.status === 5 || task.status === 8 ? 100 : percent(task.rate);
        row.find('.bar i').css('width', shown + '%');
        row.find('.bar').prop('hidden', [5, 6, 8].indexOf(task.status) >= 0);
        row.removeClass('paused failed finished')
            .toggleClass('paused', task.status === 4)
            .toggleClass('failed', task.status === 3 || task.status === 9)
            .toggleClass('finished', task.status === 5);

        var main = mainButton(task);
        row.find('[data-op=main]').text(main.text).prop('disabled', !!main.disabled).toggleClass('primary', !!main.primary);
        row.find('[data-op=folder], [data-op=deleteFile]').prop('hidden', !hasPackage(task));
        row.find('[data-op=abort]').prop('hidden', [0, 1, 3, 4].indexOf(task.status) < 0);

        var list = $('.rows[data-list="' + task.tab + '"]');
        if (!row.parent().is(list))
            list.append(row);
        return row;
    }

    function sortRows() {
        $('.rows').each(function () {
            var list = $(this);
            order.forEach(function (productId) {
                var row = list.children().filter(function () { return $(this).data('productId') === productId; });
                if (row.length)
                    list.append(row);
            });
        });
    }

    function showTab(tab) {
        current = tab;
        $('#tabs .tab').removeClass('active').filter('[data-tab="' + tab + '"]').addClass('active');
        $('.rows').each(function () {
            $(this).prop('hidden', $(this).data('list') !== tab);
        });
        refreshCounts();
    }

    function refreshCounts() {
        $('#tabs .tab').each(function () {
            var tab = $(this).data('tab');
            $(this).find('.count').text($('.rows[data-list="' + tab + '"] .row').length);
        });
        var empty = $('.rows[data-list="' + current + '"] .row').length === 0;
        $('#empty').prop('hidden', !empty);
        $('#emptyText').text(EMPTY[current]);
    }

    function confirmThen(text, action) {
        if (!window.layer) {
            action();
            return;
        }
        layer.confirm(App.escapeHtml(text), { title: '提示', btn: ['确定', '取消'], shadeClose: true }, function (index) {
            layer.close(index);
            action();
        });
    }

    function askForList() {
        var now = Date.now();
        if (now - lastRefresh < REFRESH_GAP_MS)
            return;
        lastRefresh = now;
        doAction('checkProductInstallAll', {});
    }

    window.taskBoard = {
        // The whole list replaces the rows.
        load: function (list) {
            tasks = {};
            order = [];
            $('.rows').empty();
            list.forEach(function (record) {
                if (!record || typeof record !== 'object' || record.productId === undefined)
                    return;
                var status = parseInt(record.nowStatus, 10);
                var tab = TAB_OF_LIST[status];
                if (!tab)
                    return; // browser games and install links have nothing to download
                var task = $.extend({}, record, { productId: String(record.productId), status: status, tab: tab });
                tasks[task.productId] = task;
                order.push(task.productId);
                render(task);
            });
            refreshCounts();
        },
        // One report: the task moves to the tab of its new status.
        report: function (r) {
            var tab = TAB_OF_REPORT[r.status];
            if (!tab)
                return;
            var task = tasks[r.productId];
            if (!task) {
                task = tasks[r.productId] = { productId: r.productId };
                order.unshift(r.productId);
                askForList(); // its name and logo come with the list
            }
            task.status = r.status;
            task.tab = tab;
            task.tips = r.tips;
            if (r.rate !== 'keep')
                task.rate = r.rate;
            if (r.runRate !== undefined)
                task.runRate = r.runRate;
            if (r.sizeRate)
                task.sizeRate = r.sizeRate;
            render(task);
            sortRows();
            refreshCounts();
        },
        error: function (productId, error) {
            var task = tasks[productId];
            if (task)
                rowOf(productId).find('.state').text(String(error || '下载失败'));
        }
    };

    $('#tabs').on('click', '.tab', function () {
        showTab($(this).data('tab'));
    });

    $(document).on('click', '.row .op', function () {
        var task = tasks[$(this).closest('.row').data('productId')];
        if (!task)
            return;
        var name = task.productName || task.productId;
        switch ($(this).data('op')) {
        case 'main':
            var main = mainButton(task);
            if (main.op)
                main.op(task);
            break;
        case 'folder':
            doAction('openFilePath', { productId: task.productId });
            break;
        case 'deleteFile':
            confirmThen('确定要删除《' + name + '》的安装包吗？', function () {
                doAction('deleteDownloadFile', { productId: task.productId });
            });
            break;
        case 'abort':
            confirmThen('确定要取消下载《' + name + '》吗？', function () {
                doAction('deleteDownTask', { productId: task.productId });
            });
            break;
        }
    });

    // Page functions the client calls.
    window.deleteFileCallback = function (status, tips) {
        showMessage(tips, status);
    };
    window.deleteDownTask = function (productId) {
        productId = String(productId);
        rowOf(productId).remove();
        delete tasks[productId];
        order = order.filter(function (id) { return id !== productId; });
        refreshCounts();
    };

    App.onInit(function () {
        // A box opened before any list arrived asks for one.
        if (!order.length)
            askForList();
    });
    refreshCounts();
})();
