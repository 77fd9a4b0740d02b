// The account's API-key group: one button per key group of the relay; a click moves
// the key to that group.
import { SpinnerIcon } from '../icons';
import type { ApiKeyItem, GroupItem } from '../types';

export interface GroupSectionProps {
  apiKey: ApiKeyItem | null;
  groups: GroupItem[];
  groupsLoading: boolean;
  switchingGroupId: number | null;
  onSwitch: (group: GroupItem) => void;
}

export function GroupSection({ apiKey, groups, groupsLoading, switchingGroupId, onSwitch }: GroupSectionProps) {
  const currentId = apiKey?.group?.id;
  let content;
  if (groupsLoading) {
    content = (
      <span class="group-loading">
        <SpinnerIcon size={15} class="spin" aria-hidden="true" />
        正在获取分组
      </span>
    );
  } else if (groups.length > 0) {
    content = groups.map((group) => (
      <button
        type="button"
        key={group.id}
        class={group.id === currentId ? 'is-active' : undefined}
        disabled={!apiKey || switchingGroupId !== null}
        onClick={() => onSwitch(group)}
      >
        <span>{group.name}</span>
        <code>
          {group.platform} · {String(group.rateMultiplier)}x
        </code>
        {switchingGroupId === group.id && <SpinnerIcon size={13} class="spin" aria-hidden="true" />}
      </button>
    ));
  } else {
    content = <span class="group-loading">暂无可用分组</span>;
  }

  return (
    <section class="group-section" data-tour-id="api-groups">
      <div class="group-heading">
        <span class="section-label">API 密钥分组</span>
        {!groupsLoading && currentId === undefined && <strong>请选择分组</strong>}
      </div>
      <nav class="group-switcher" aria-label="API 密钥分组">
        {content}
      </nav>
    </section>
  );
}
