// The page "workspace": the stored account's profile, notifications, key group,
// usage, configuration with the Codex block, top-up and usage details.
//
// It loads what it shows when it opens and after each change the user makes at the
// relay service (a top-up, a re-login, an e-mail binding): every such load pass is
// abandoned once a newer one starts or the workspace goes away. Answers to the
// user's own actions are applied whenever they arrive.
//
// Each panel keeps its own state and actions; what the load pass fills, the one error
// line and the re-login dialog's state sit here.
import { useEffect, useState } from 'preact/hooks';
import { getCustomerApiKey, getCustomerGroups, getNotifications, getUsage } from '../api';
import { messageOf } from '../errors';
import type { AccountRecord } from '../store';
import type { ApiKeyItem, GroupItem, NotificationItem } from '../types';
import { ConfigSection } from './ConfigSection';
import { GroupSection } from './GroupSection';
import { MyAccountPanel } from './MyAccountPanel';
import { NotificationPanel, unreadCount, type ShownNotification } from './NotificationPanel';
import { RechargeSection } from './RechargeSection';
import { ReloginDialog } from './ReloginDialog';
import { UsageDisclosure } from './UsageDisclosure';
import { UsageSummary } from './UsageSummary';
import { WorkspaceHeader } from './WorkspaceHeader';

export interface WorkspaceProps {
  account: AccountRecord;
  onUpdate: (id: string, changes: Partial<AccountRecord>) => void;
  onHome: () => void;
}

function shownNotification(item: NotificationItem): ShownNotification {
  return { ...item, time: typeof item.time === 'string' ? item.time : '' };
}

export function Workspace({ account, onUpdate, onHome }: WorkspaceProps) {
  const [notificationsOpen, setNotificationsOpen] = useState(false);
  const [usageLoading, setUsageLoading] = useState(false);
  const [notifications, setNotifications] = useState<ShownNotification[]>([]);
  const [pageError, setPageError] = useState('');
  const [groups, setGroups] = useState<GroupItem[]>([]);
  const [apiKey, setApiKey] = useState<ApiKeyItem | null>(null);
  const [groupsLoading, setGroupsLoading] = useState(true);
  const [reloginOpen, setReloginOpen] = useState(false);
  const [reloadVersion, setReloadVersion] = useState(0);

  const accountId = account.id;

  const reload = () => setReloadVersion((version) => version + 1);

  // The load pass. It runs after the panels' own first loads (effects of children run
  // first), so entering sends the profile and Codex loads before these four.
  useEffect(() => {
    let live = true;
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

  // The usage summary's own refresh; it shares the loading mark with the load pass.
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

  const details = Array.isArray(account.details) ? account.details : [];

  return (
    <>
      <main class="workspace">
        <WorkspaceHeader
          unread={unreadCount(notifications)}
          notificationsOpen={notificationsOpen}
          onToggleNotifications={() => setNotificationsOpen((open) => !open)}
          onHome={onHome}
        />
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
        {notificationsOpen && (
          <NotificationPanel
            accountId={accountId}
            notifications={notifications}
            onAllRead={() => setNotifications((list) => list.map((item) => ({ ...item, read: true })))}
            onPageError={setPageError}
          />
        )}
        <GroupSection
          accountId={accountId}
          apiKey={apiKey}
          groups={groups}
          groupsLoading={groupsLoading}
          onKeyChange={setApiKey}
          onPageError={setPageError}
        />
        <UsageSummary usage={account.usage} usageLoading={usageLoading} onRefresh={refreshUsage} />
        <ConfigSection account={account} apiKey={apiKey} />
        <RechargeSection account={account} onUpdate={onUpdate} onRecharged={reload} onPageError={setPageError} />
        <UsageDisclosure
          accountId={accountId}
          details={details}
          reloadVersion={reloadVersion}
          onUpdate={onUpdate}
          onPageError={setPageError}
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
