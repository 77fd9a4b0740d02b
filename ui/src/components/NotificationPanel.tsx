// The account's notifications, newest as the relay orders them, with a button that
// marks every unread one read.
import { markNotificationsRead } from '../api';
import { messageOf } from '../errors';
import { formatDateTime } from '../usage';

export interface ShownNotification {
  id: string;
  title: string;
  content: string;
  // Empty when the relay gave no time.
  time: string;
  read: boolean;
}

export interface NotificationPanelProps {
  accountId: string;
  notifications: ShownNotification[];
  // The relay took every one as read.
  onAllRead: () => void;
  // Sets the workspace's error line; '' clears it.
  onPageError: (message: string) => void;
}

export function unreadCount(notifications: ShownNotification[]): number {
  return notifications.filter((item) => item.read !== true).length;
}

export function NotificationPanel({ accountId, notifications, onAllRead, onPageError }: NotificationPanelProps) {
  function markAllRead() {
    const ids = notifications.filter((item) => item.read !== true).map((item) => item.id);
    if (ids.length === 0) return;
    onPageError('');
    markNotificationsRead(accountId, ids).then(onAllRead, (failure) => onPageError(messageOf(failure, '无法标记通知。')));
  }

  return (
    <section class="notification-panel">
      <div class="panel-heading">
        <strong>通知</strong>
        {unreadCount(notifications) > 0 && (
          <button type="button" onClick={markAllRead}>
            全部已读
          </button>
        )}
      </div>
      {notifications.length > 0 ? (
        notifications.map((item, index) => (
          <article key={`${item.id}:${index}`} class={item.read !== true ? 'is-unread' : undefined}>
            <div>
              <strong>{item.title}</strong>
              <time dateTime={item.time || undefined}>{formatDateTime(item.time)}</time>
            </div>
            <p>{item.content}</p>
          </article>
        ))
      ) : (
        <p class="empty">暂无通知</p>
      )}
    </section>
  );
}
