// The page "workspace": the stored account's profile, notifications, key group,
// usage, configuration with the Codex block, top-up and usage details.
//
// It loads what it shows when it opens and after each change the user makes at the
// relay service (a top-up, a re-login, an e-mail binding): every such load pass is
// abandoned once a newer one starts or the workspace goes away. Answers to the
// user's own actions are applied whenever they arrive.
import { useEffect, useRef, useState } from 'preact/hooks';
import {
  getCustomerApiKey,
  getCustomerGroups,
  getNotifications,
  getUsage,
  getUsageDetails,
  markNotificationsRead,
  rechargeCustomer,
  switchCustomerApiKeyGroup,
} from '../api';
import { messageOf } from '../errors';
import { BellIcon, HomeIcon } from '../icons';
import type { AccountRecord, UsageRow } from '../store';
import type { ApiKeyItem, GroupItem, NotificationItem, UsageDetailItem } from '../types';
import { ConfigSection } from './ConfigSection';
import { GroupSection } from './GroupSection';
import { MyAccountPanel } from './MyAccountPanel';
import { NotificationPanel, unreadCount, type ShownNotification } from './NotificationPanel';
import { RechargeSection } from './RechargeSection';
import { ReloginDialog } from './ReloginDialog';
import { UpdateMenu } from './UpdatePopover';
import { UsageDisclosure } from './UsageDisclosure';
import { UsageSummary } from './UsageSummary';

export interface WorkspaceProps {
  account: AccountRecord;
  onUpdate: (id: string, changes: Partial<AccountRecord>) => void;
  onHome: () => void;
}

function shownNotification(item: NotificationItem): ShownNotification {
  return { ...item, time: typeof item.time === 'string' ? item.time : '' };
}

// A detail row as the account record stores it; a call without a time gets the
// time of the fetch.
function usageRow(item: UsageDetailItem): UsageRow {
  return {
    id: item.id,
    model: item.model,
    time: item.createdAt ? item.createdAt : new Date().toISOString(),
    inputTokens: item.inputTokens,
    outputTokens: item.outputTokens,
    status: '成功',
  };
}

export function Workspace({ account, onUpdate, onHome }: WorkspaceProps) {
  const [notificationsOpen, setNotificationsOpen] = useState(false);
  const [updateOpen, setUpdateOpen] = useState(false);
  const [detailsOpen, setDetailsOpen] = useState(false);
  const [detailsLoading, setDetailsLoading] = useState(false);
  const [usageLoading, setUsageLoading] = useState(false);
  const [notifications, setNotifications] = useState<ShownNotification[]>([]);
  const [pageError, setPageError] = useState('');
  const [groups, setGroups] = useState<GroupItem[]>([]);
  const [apiKey, setApiKey] = useState<ApiKeyItem | null>(null);
  const [groupsLoading, setGroupsLoading] = useState(true);
  const [switchingGroupId, setSwitchingGroupId] = useState<number | null>(null);
  const [rechargeCode, setRechargeCode] = useState('');
  const [recharging, setRecharging] = useState(false);
  const [rechargeMessage, setRechargeMessage] = useState('');
  const [reloginOpen, setReloginOpen] = useState(false);
  const [reloadVersion, setReloadVersion] = useState(0);

  const accountId = account.id;
  // The record as it stands when an answer arrives.
  const latest = useRef(account);
  latest.current = account;
  // Set synchronously, so a second click in the same frame starts no second switch.
  const switching = useRef(false);

  const reload = () => setReloadVersion((version) => version + 1);

  // The load pass. It runs after the panels' own first loads (effects of children run
  // first), so entering sends the profile and Codex loads before these four.
  useEffect(() => {
    let live = true;
    setDetailsOpen(false);
    setPageError('');
    setUsageLoading(true);
    setGroupsLoading(true);

    getUsage(accountId)
      .then(
        (usage) => live && onUpdate(accountId, { usage }),
        (failure) => live && setPageError(messageOf(failure, '无法获取用量。')),
      )
      .finally(() => live && setUsageLoading(false));

    getNotifications(accountId).then(
      (items) => live && setNotifications(items.map(shownNotification)),
      (failure) => live && setPageError(messageOf(failure, '无法获取通知。')),
    );

    Promise.allSettled([getCustomerApiKey(accountId), getCustomerGroups(accountId)]).then(([key, list]) => {
      if (!live) return;
      setApiKey(key.status === 'fulfilled' ? key.value : null);
      setGroups(list.status === 'fulfilled' ? list.value : []);
      const parts: string[] = [];
      if (key.status === 'rejected') parts.push(`密钥：${messageOf(key.reason, '无法查询。')}`);
      if (list.status === 'rejected') parts.push(`分组：${messageOf(list.reason, '无法查询。')}`);
      if (parts.length > 0) setPageError(parts.join(' '));
      setGroupsLoading(false);
    });

    return () => {
      live = false;
    };
  }, [accountId, reloadVersion]);

  function markAllRead() {
    const ids = notifications.filter((item) => item.read !== true).map((item) => item.id);
    if (ids.length === 0) return;
    setPageError('');
    markNotificationsRead(accountId, ids).then(
      () => setNotifications((list) => list.map((item) => ({ ...item, read: true }))),
      (failure) => setPageError(messageOf(failure, '无法标记通知。')),
    );
  }

  async function recharge() {
    setRecharging(true);
    setPageError('');
    setRechargeMessage('');
    try {
      const result = await rechargeCustomer(accountId, rechargeCode);
      const expiresAt = 'expiresAt' in result ? (result.expiresAt as string | null) : latest.current.expiresAt;
      onUpdate(accountId, { expiresAt });
      setRechargeCode('');
      setRechargeMessage('额度已增加，正在同步服务端数据。');
      reload();
    } catch (failure) {
      setPageError(messageOf(failure, '增加额度失败。'));
    } finally {
      setRecharging(false);
    }
  }

  function switchGroup(group: GroupItem) {
    const key = apiKey;
    if (!key || key.group?.id === group.id || switching.current || switchingGroupId !== null) return;
    switching.current = true;
    setSwitchingGroupId(group.id);
    setPageError('');
    switchCustomerApiKeyGroup(accountId, key.id, group.id)
      .then(
        (answered) => setApiKey({ ...key, group: answered }),
        (failure) => setPageError(messageOf(failure, '无法切换分组。')),
      )
      .finally(() => {
        switching.current = false;
        setSwitchingGroupId(null);
      });
  }

  function refreshUsage() {
    setUsageLoading(true);
    setPageError('');
    getUsage(accountId)
      .then(
        (usage) => onUpdate(accountId, { usage }),
        (failure) => setPageError(messageOf(failure, '无法获取用量。')),
      )
      .finally(() => setUsageLoading(false));
  }

  function toggleDetails() {
    const opening = !detailsOpen;
    setDetailsOpen(opening);
    if (!opening) return;
    setDetailsLoading(true);
    setPageError('');
    getUsageDetails(accountId)
      .then(
        (items) => onUpdate(accountId, { details: items.map(usageRow) }),
        (failure) => setPageError(messageOf(failure, '无法获取用量明细。')),
      )
      .finally(() => setDetailsLoading(false));
  }

  const unread = unreadCount(notifications);
  const details = Array.isArray(account.details) ? account.details : [];

  return (
    <>
      <main class="workspace">
        <header class="app-header">
          <span class="brand">Velloran</span>
          <div class="header-actions">
            <button
              type="button"
              class="icon-button notification-button"
              aria-label="通知"
              aria-expanded={notificationsOpen}
              onClick={() => setNotificationsOpen((open) => !open)}
            >
              <BellIcon size={18} aria-hidden="true" />
              {unread > 0 && <i>{unread}</i>}
            </button>
            <UpdateMenu open={updateOpen} onOpenChange={setUpdateOpen} />
            <button type="button" class="icon-button" aria-label="返回首页" onClick={onHome}>
              <HomeIcon size={18} aria-hidden="true" />
            </button>
          </div>
        </header>
        {pageError !== '' && (
          <p class="form-error" role="alert">
            {pageError}
          </p>
        )}
        <MyAccountPanel
          key={accountId}
          accountId={accountId}
          reloadVersion={reloadVersion}
          onBound={reload}
          onRelogin={() => setReloginOpen(true)}
        />
        {notificationsOpen && <NotificationPanel notifications={notifications} onMarkAllRead={markAllRead} />}
        <GroupSection
          apiKey={apiKey}
          groups={groups}
          groupsLoading={groupsLoading}
          switchingGroupId={switchingGroupId}
          onSwitch={switchGroup}
        />
        <UsageSummary usage={account.usage} usageLoading={usageLoading} onRefresh={refreshUsage} />
        <ConfigSection account={account} apiKey={apiKey} />
        <RechargeSection
          code={rechargeCode}
          recharging={recharging}
          message={rechargeMessage}
          onCodeChange={setRechargeCode}
          onSubmit={recharge}
        />
        <UsageDisclosure
          details={details}
          detailsOpen={detailsOpen}
          detailsLoading={detailsLoading}
          onToggle={toggleDetails}
        />
      </main>
      {reloginOpen && (
        <ReloginDialog
          account={account}
          onUpdate={onUpdate}
          onClose={() => setReloginOpen(false)}
          onReload={reload}
        />
      )}
    </>
  );
}
